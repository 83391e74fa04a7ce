#!/usr/bin/env bash
# The screens the host is measured on: a private Xvfb display showing one workload.
#
#   bench/is_yuku.sh start [-d N] [-g GxYxD] [-w static|scroll|video] [-l KAYIT_DIZINI]
#   bench/is_yuku.sh stop PID…
#
# "start" returns once the X server answers and the workload's window is mapped, and
# prints three lines a shell can eval:
#   DISPLAY=:N
#   XVFB_PID=…
#   WORKLOAD_PID=…
# Both processes keep running; "stop" ends exactly the PIDs it is given (SIGTERM, then
# SIGKILL after 5 s). Exit status 3 means display N is taken: the caller tries another.
#
# Workloads, each window at +0+0 with no window manager:
#   static  an idle xterm of 100x30: nothing changes once it is drawn
#   scroll  an xterm of 200x60 printing numbers without pause
#   video   ffplay showing lavfi's testsrc2 at 1280x720, 30 fps, drawn by SDL in software
# Needs xvfb, x11-utils, xterm and ffmpeg (scripts/paketler.txt).
set -euo pipefail

hata() { echo "is_yuku.sh: $1" >&2; exit "${2:-1}"; }

# Polls up to 5 s for a condition; false when it never held or `surec` died meanwhile.
bekle() {
  local surec=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    kill -0 "$surec" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

komut=${1:-}
[ $# -gt 0 ] && shift
case "$komut" in
  stop)
    for p in "$@"; do [[ $p =~ ^[0-9]+$ ]] || hata "bad pid: $p"; done
    for p in "$@"; do kill "$p" 2>/dev/null || true; done
    for p in "$@"; do
      for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
      # A zombie whose parent has not reaped it yet is gone for our purpose.
      if kill -0 "$p" 2>/dev/null && ! grep -q '^State:.*Z' "/proc/$p/status" 2>/dev/null; then
        kill -9 "$p" 2>/dev/null || true
      fi
    done
    exit 0
    ;;
  start) ;;
  *) hata "usage: is_yuku.sh start [-d N] [-g GxYxD] [-w static|scroll|video] [-l dizin] | stop PID…" 2 ;;
esac

ekran=91 boyut=1920x1080x24 is=static kayit=${TMPDIR:-/tmp}/is_yuku
while getopts "d:g:w:l:" s; do
  case $s in
    d) ekran=$OPTARG ;;
    g) boyut=$OPTARG ;;
    w) is=$OPTARG ;;
    l) kayit=$OPTARG ;;
    *) hata "bad option" 2 ;;
  esac
done
[[ $ekran =~ ^[0-9]+$ ]] || hata "display must be a number: $ekran" 2
case $is in
  static) yuk=(xterm -geometry 100x30+0+0) ;;
  scroll) yuk=(xterm -geometry 200x60+0+0 -e sh -c 'while :; do seq 1 100000; done') ;;
  video)
    yuk=(env SDL_AUDIODRIVER=dummy ffplay -hide_banner -loglevel warning -an -noborder -left 0 -top 0
      -f lavfi -i testsrc2=size=1280x720:rate=30)
    ;;
  *) hata "unknown workload: $is" 2 ;;
esac
mkdir -p "$kayit"
if [ -e "/tmp/.X$ekran-lock" ] || [ -e "/tmp/.X11-unix/X$ekran" ]; then
  hata "display :$ekran is in use" 3
fi

Xvfb ":$ekran" -screen 0 "$boyut" -nolisten tcp -noreset >"$kayit/xvfb.$ekran.log" 2>&1 &
xvfb=$!
export DISPLAY=":$ekran"
if ! bekle "$xvfb" xdpyinfo >/dev/null 2>&1; then
  kill "$xvfb" 2>/dev/null || true
  # Another server may have taken the number between the look and the start.
  grep -q "already active" "$kayit/xvfb.$ekran.log" 2>/dev/null && hata "display :$ekran is in use" 3
  hata "Xvfb :$ekran did not start (see $kayit/xvfb.$ekran.log)"
fi

"${yuk[@]}" >"$kayit/work.$ekran.log" 2>&1 &
yuk_pid=$!
eslendi() { xwininfo -root -children 2>/dev/null | grep -qE '^ +[1-9][0-9]* child'; }
if ! bekle "$yuk_pid" eslendi; then
  kill "$yuk_pid" "$xvfb" 2>/dev/null || true
  hata "workload $is mapped no window (see $kayit/work.$ekran.log)"
fi

echo "DISPLAY=:$ekran"
echo "XVFB_PID=$xvfb"
echo "WORKLOAD_PID=$yuk_pid"
