#!/bin/bash
# oturum_karsilastir.sh - the real `pelovard host` and `pelovard baglan` window beside
# x0vncserver and vncviewer, on the same two Xvfb displays and the same screen workloads.
#
# Usage: bench/oturum_karsilastir.sh [PELOVARD]     (default: build-bench/pelovard/pelovard)
#
# Per workload (the bench/is_yuku.sh screens on a 1920x1080 host display), per window size
# (1280x760, the picture scaled to fit; 1920x1080, unscaled) and per system (our tile mode, our
# H.264 mode, VNC) it prints the medians of PV_BENCH_TEKRAR runs (3) of PV_BENCH_SN seconds (10):
# pictures per second shown by our window (VNC: "-", its viewer does not tell), bytes per second
# on the wire (all of the private loopback's traffic), and the processor time of the host
# process, the viewer process and both X servers in % of one core (from /proc/PID/stat), with
# the viewer's processor time per picture its window showed ("ms/pic", our systems only).
# Everything runs in a network namespace of its own, so the loopback counters hold only this
# benchmark's traffic. Settings: PV_BENCH_ISLER ("scroll video"; "static" too), PV_BENCH_KIPLER
# ("karo h264 vnc"), PV_BENCH_BOYUTLAR ("1280x760 1920x1080"), PV_HOST_EKRAN and
# PV_IZLEYICI_EKRAN (display numbers, 87 and 88).
# After each run's measured seconds, keys typed on the viewer's display into its window reach a
# small terminal on the host screen (over the moving picture's corner) and the run's median time
# from a key to its change on the viewer's display is the "key ms" column (pv_tus_ekran,
# PV_BENCH_TUS keys a run, 20; 0 leaves it out). For our systems each row's median stages of that
# way, from the stamps host and viewer write (PELOVARD_ASAMA_IZI), follow the table.
# First, on the idle terminal (the "static" workload), each viewer's first whole picture in a
# 1280x760 window: the median of PV_BENCH_ILK_TEKRAR (5) starts, timed from the viewer's start
# to the moment its display shows the picture it settles on (pv_ilk_resim, built beside the
# benchmarks; PV_BENCH_ILK_TEKRAR=0 leaves this part out).
# Needs Xvfb, xdotool, xterm, ffmpeg, unshare and iproute2; installs the Debian packages
# tigervnc-scraping-server and tigervnc-viewer when they are missing; runs as root (a user namespace
# would keep xterm from its terminal).
set -u

kok=$(cd "$(dirname "$0")/.." && pwd)
pv=$(realpath "${1:-$kok/build-bench/pelovard/pelovard}")
kronometre=${PV_ILK_RESIM:-$kok/build-bench/bench/pv_ilk_resim}
tusmetre=${PV_TUS_EKRAN:-$kok/build-bench/bench/pv_tus_ekran}
[ -x "$pv" ] || { echo "oturum_karsilastir.sh: no executable at $pv" >&2; exit 1; }

if [ -z "${PV_KARSILASTIR_ICERDE:-}" ]; then
    if ! command -v X0tigervnc >/dev/null || ! command -v vncviewer >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q tigervnc-scraping-server tigervnc-viewer >/dev/null ||
            { echo "oturum_karsilastir.sh: could not install the VNC programs" >&2; exit 1; }
    fi
    PV_KARSILASTIR_ICERDE=1 exec unshare -n "$0" "$pv"
fi
ip link set lo up || exit 1

is_yuku=$kok/bench/is_yuku.sh
sure=${PV_BENCH_SN:-10}
tekrar=${PV_BENCH_TEKRAR:-3}
ilk_tekrar=${PV_BENCH_ILK_TEKRAR:-5}
tus_sayisi=${PV_BENCH_TUS:-20}
isler=${PV_BENCH_ISLER:-"scroll video"}
kipler=${PV_BENCH_KIPLER:-"karo h264 vnc"}
boyutlar=${PV_BENCH_BOYUTLAR:-"1280x760 1920x1080"}
hd=${PV_HOST_EKRAN:-87}
vd=${PV_IZLEYICI_EKRAN:-88}
tik=$(getconf CLK_TCK)
sifre=karsilastir-kalici-1
gecici=$(mktemp -d /tmp/oturum_karsilastir.XXXXXX)
pidler=()

temizle() {
    for p in "${pidler[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$gecici"
}
trap temizle EXIT
trap 'exit 130' INT TERM

# utime + stime of a process, in ticks (0 when it has gone).
islemci() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
lo_bayt() { awk '/^ *lo:/ {print $10}' /proc/net/dev; }
medyan() { sort -g | awk '{a[NR] = $1} END {if (NR == 0) print "-"; else print a[int((NR + 1) / 2)]}'; }
durdur() {
    for p in "$@"; do kill "$p" 2>/dev/null; done
    for p in "$@"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
}

ortam=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DBUS_SESSION_BUS_ADDRESS -u PELOVARD_SUNUCU -u PELOVARD_ORTAK
    -u PELOVARD_KARO PELOVARD_YEREL_YOK=1)
mkdir -p "$gecici/host" "$gecici/izleyici"
HOME=$gecici/host "${ortam[@]}" "$pv" host --kalici-sifre-belirle "$sifre" >"$gecici/sifre.log" 2>&1 ||
    { echo "oturum_karsilastir.sh: setting the password failed: $(cat "$gecici/sifre.log")" >&2; exit 1; }

vgen=2560 vyuk=1440
Xvfb ":$vd" -screen 0 ${vgen}x${vyuk}x24 -nolisten tcp -noreset >"$gecici/xvfb.$vd.log" 2>&1 &
vxvfb=$!
pidler+=("$vxvfb")
for _ in $(seq 100); do DISPLAY=:$vd xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

# Starts the host side of `kip` on the host display, listening on `port`; its pid in `sunucu`.
sunucu_baslat() {
    local kip=$1 port=$2
    if [ "$kip" = vnc ]; then
        # The server itself: the x0vncserver script would start it in the background and return.
        X0tigervnc -display ":$hd" -rfbport "$port" -localhost=1 -SecurityTypes None >"$gecici/x0vnc.log" 2>&1 &
        sunucu=$!
        sleep 0.5
    else
        local karo=()
        [ "$kip" = h264 ] && karo=(PELOVARD_KARO=0)
        HOME=$gecici/host DISPLAY=:$hd "${ortam[@]}" "${karo[@]}" PELOVARD_ASAMA_IZI=${PELOVARD_ASAMA_IZI:-} \
            "$pv" host --sunucu-yok --port "$port" \
            >"$gecici/host.log" 2>&1 &
        sunucu=$!
        for _ in $(seq 100); do grep -q 'Bağlantı bekleniyor' "$gecici/host.log" && break; sleep 0.1; done
    fi
}

# The terminal the keys are typed into, over the top-left corner of every workload, with the
# input focus (no window manager gives it); its text starts 24 pixels inside its edges. Raised
# once the workload has shown its first picture: the video player raises its window then.
tus_terminali() {
    DISPLAY=:$hd xterm -T pv-tus -b 24 -fa 'DejaVu Sans Mono' -fs 13 -geometry 20x1+60+60 -e cat \
        >"$gecici/tus_xterm.log" 2>&1 &
    pidler+=("$!")
    sleep 1
    DISPLAY=:$hd timeout 10 xdotool search --sync --name '^pv-tus$' windowraise windowfocus >/dev/null 2>&1
}

# Keys typed into the viewer's window `pencere` (picture at X0,Y0 in it, scaled by `olcek`):
# prints the median ms, "-" when the meter is missing or off; the stages go to `asama_satiri`.
tus_olc() {
    local pencere=$1 x0y0=$2 olcek=$3 iz=$4
    if [ "$tus_sayisi" -le 0 ] || [ ! -x "$tusmetre" ] || [ -z "$pencere" ]; then echo -; return; fi
    local c
    c=$(PV_TUS_IZI=$iz timeout 120 "$tusmetre" ":$vd" "$pencere" "$x0y0" "$olcek" 90,90,100,20 "$tus_sayisi" \
        2>>"$gecici/tus.log")
    sed -n '2p' <<<"$c" >>"$gecici/asama_satiri"
    local m
    m=$(head -n 1 <<<"$c" | awk '{print $1}')
    [ -n "$m" ] && [ "$m" != -1.0 ] && echo "$m" || echo -
}

# One run: prints "pictures/s bytes/s host% viewer% viewer_ms_per_picture xhost% xviewer% key_ms"
# (the viewer's processor time per picture its window showed; VNC's viewer does not tell its pictures).
calistir() {
    local kip=$1 boyut=$2 port=$3 hxvfb=$4
    local w=${boyut%x*} h=${boyut#*x}
    local host izleyici kayit=$gecici/olay.$port iz=$gecici/asama.$port
    : >"$iz"
    PELOVARD_ASAMA_IZI=$iz sunucu_baslat "$kip" "$port"
    host=$sunucu
    if [ "$kip" = vnc ]; then
        DISPLAY=:$vd vncviewer -geometry "${w}x${h}+0+0" "127.0.0.1::$port" >"$gecici/vncviewer.log" 2>&1 &
        izleyici=$!
    else
        : >"$kayit"
        HOME=$gecici/izleyici DISPLAY=:$vd PELOVARD_OLAY_KAYDI=$kayit PELOVARD_ASAMA_IZI=$iz "${ortam[@]}" "$pv" baglan \
            "127.0.0.1:$port" --sifre "$sifre" --sunucu-yok >"$gecici/baglan.log" 2>&1 &
        izleyici=$!
        for _ in $(seq 100); do grep -q '^Kare$' "$kayit" && break; sleep 0.1; done
        # The window's picture area lies below its 40-pixel toolbar.
        [ "$boyut" != 1280x760 ] &&
            DISPLAY=:$vd timeout 10 xdotool search --sync --name '^Pelo Vard' windowsize %@ "$w" $((h + 40))
    fi
    sleep 3
    local h0 i0 x0 y0 b0 k0 h1 i1 x1 y1 b1 k1
    h0=$(islemci "$host") i0=$(islemci "$izleyici") x0=$(islemci "$hxvfb") y0=$(islemci "$vxvfb") b0=$(lo_bayt)
    k0=$(grep -c '^Kare$' "$kayit" 2>/dev/null)
    sleep "$sure"
    h1=$(islemci "$host") i1=$(islemci "$izleyici") x1=$(islemci "$hxvfb") y1=$(islemci "$vxvfb") b1=$(lo_bayt)
    k1=$(grep -c '^Kare$' "$kayit" 2>/dev/null)
    local pencere x0y0=0,0 olcek=1 tus
    if [ "$kip" = vnc ]; then
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --onlyvisible --pid "$izleyici" 2>/dev/null | head -n 1)
    else
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --name '^Pelo Vard' 2>/dev/null | head -n 1)
        x0y0=0,40
        [ "$boyut" = 1280x760 ] && olcek=0.666667
    fi
    tus=$(tus_olc "$pencere" "$x0y0" "$olcek" "$iz")
    local saglam=1
    kill -0 "$host" 2>/dev/null && kill -0 "$izleyici" 2>/dev/null || saglam=0
    durdur "$izleyici" "$host"
    [ $saglam = 1 ] || { echo "- - - - - - - -"; return; }
    local resim=-
    [ "$kip" != vnc ] && resim=$(awk -v a="$k0" -v b="$k1" -v s="$sure" 'BEGIN {printf "%.1f", (b - a) / s}')
    awk -v r="$resim" -v b="$((b1 - b0))" -v h="$((h1 - h0))" -v i="$((i1 - i0))" -v x="$((x1 - x0))" \
        -v y="$((y1 - y0))" -v s="$sure" -v t="$tik" -v k="$tus" -v n="$((${k1:-0} - ${k0:-0}))" -v vnc="$([ "$kip" = vnc ] && echo 1)" \
        'BEGIN {m = (vnc || n <= 0) ? "-" : sprintf("%.2f", 1000 * i / t / n)
                printf "%s %.0f %.1f %.1f %s %.1f %.1f %s\n", r, b / s, 100 * h / t / s, 100 * i / t / s, m, 100 * x / t / s, 100 * y / t / s, k}'
}

# One start of a viewer in a 1280x760 window against the host already listening on `port`:
# prints "picture_ms first_ms changes grabs" from the stopwatch.
ilk_resim() {
    local kip=$1 port=$2
    if [ "$kip" = vnc ]; then
        "$kronometre" ":$vd" 3 0,0,1280,760 -- env DISPLAY=:$vd vncviewer -geometry 1280x760+0+0 \
            "127.0.0.1::$port" 2>/dev/null
    else
        # Our window opens centred; its picture lies below the 40-pixel toolbar, 1280x720.
        HOME=$gecici/izleyici "${ortam[@]}" "$kronometre" ":$vd" 3 \
            "$(((vgen - 1280) / 2)),$(((vyuk - 760) / 2 + 40)),1280,720" -- \
            env DISPLAY=:$vd "$pv" baglan "127.0.0.1:$port" --sifre "$sifre" --sunucu-yok 2>/dev/null | tail -n 1
    fi
}

printf '%s, %s cores, load %s\n' "$(date -u +%FT%TZ)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'pelovard: %s; medians of %s runs of %s s\n' "$pv" "$tekrar" "$sure"
port=7000
if [ "$ilk_tekrar" -gt 0 ]; then
    [ -x "$kronometre" ] || { echo "oturum_karsilastir.sh: no stopwatch at $kronometre" >&2; exit 1; }
    cikti=$("$is_yuku" start -d "$hd" -g 1920x1080x24 -w static -l "$gecici") ||
        { echo "oturum_karsilastir.sh: is_yuku.sh failed" >&2; exit 1; }
    hxvfb=$(sed -n 's/^XVFB_PID=//p' <<<"$cikti")
    isp=$(sed -n 's/^WORKLOAD_PID=//p' <<<"$cikti")
    pidler+=("$isp" "$hxvfb")
    sleep 1
    printf '%-7s %-10s %-5s %16s\n' workload window system "first picture ms"
    for kip in $kipler; do
        port=$((port + 1))
        sunucu_baslat "$kip" "$port"
        : >"$gecici/ilk"
        for _ in $(seq "$ilk_tekrar"); do
            ilk_resim "$kip" "$port" >>"$gecici/ilk"
            sleep 0.5
        done
        durdur "$sunucu"
        printf '%-7s %-10s %-5s %16s\n' static 1280x760 "$kip" "$(awk '$1 >= 0 {print $1}' "$gecici/ilk" | medyan)"
    done
    "$is_yuku" stop "$isp" "$hxvfb"
    echo
fi
printf '%-7s %-10s %-5s %9s %11s %7s %8s %8s %8s %8s %7s\n' workload window system pics/s bytes/s host% viewer% \
    "ms/pic" Xhost% Xviewer% "key ms"
: >"$gecici/asamalar"
port=7100
for is in $isler; do
    cikti=$("$is_yuku" start -d "$hd" -g 1920x1080x24 -w "$is" -l "$gecici") ||
        { echo "oturum_karsilastir.sh: is_yuku.sh failed" >&2; exit 1; }
    hxvfb=$(sed -n 's/^XVFB_PID=//p' <<<"$cikti")
    isp=$(sed -n 's/^WORKLOAD_PID=//p' <<<"$cikti")
    pidler+=("$isp" "$hxvfb")
    tus_terminali
    sleep 1
    for boyut in $boyutlar; do
        for kip in $kipler; do
            : >"$gecici/satirlar"
            : >"$gecici/asama_satiri"
            for _ in $(seq "$tekrar"); do
                port=$((port + 1))
                calistir "$kip" "$boyut" "$port" "$hxvfb" >>"$gecici/satirlar"
            done
            sat=()
            for k in 1 2 3 4 5 6 7 8; do sat+=("$(awk -v k=$k '$k != "-" {print $k}' "$gecici/satirlar" | medyan)"); done
            printf '%-7s %-10s %-5s %9s %11s %7s %8s %8s %8s %8s %7s\n' "$is" "$boyut" "$kip" "${sat[@]}"
            sed "s/^/$is $boyut $kip: /" "$gecici/asama_satiri" >>"$gecici/asamalar"
        done
    done
    "$is_yuku" stop "$isp" "$hxvfb"
done
if [ -s "$gecici/asamalar" ]; then
    echo
    echo "Stages of a key's way, each run's medians (host: input received, applied, the capture, the"
    echo "encoded picture, handed to the transport; viewer: received, pumped to the window, presented; seen)"
    cat "$gecici/asamalar"
fi
