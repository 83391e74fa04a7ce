#!/bin/bash
# isaret_gecikmesi.sh - how late a change on the host screen that no input caused reaches the
# viewer's screen, while a 30-per-second moving picture plays beside it: the real `pelovard
# host` and `pelovard baglan` window (tiles, H.264) and, when installed, x0vncserver with
# vncviewer, in interleaved rounds on the same two Xvfb displays.
#
# Usage: bench/isaret_gecikmesi.sh [PELOVARD]     (default: build-bench/pelovard/pelovard)
#
# Per system it prints the median and p90 of all flips of all rounds (pv_isaret_gecikmesi: a 48-pixel
# marker at 1500,200 of the 1920x1080 host screen, the viewer's window unscaled) and, for our
# systems, the medians and p90s of each stage of the marker's way from the stamps host and viewer
# write (PELOVARD_ASAMA_IZI). With the anchor present, each round's ratio of ours to its median.
# Settings: PV_ISARET_KIPLER ("karo h264 vnc"; vnc only when X0tigervnc and vncviewer are
# installed), PV_ISARET_TEKRAR (rounds, 3), PV_ISARET_SAYI (flips a run, 40), PV_ISARET_IS (the
# host workload of bench/is_yuku.sh, video), PV_HOST_EKRAN and PV_IZLEYICI_EKRAN (display
# numbers, 641 and 642), PV_ISARET_KAYIT (a folder that keeps the logs). Traffic stays on 127.0.0.1; the load average is printed before and after.
set -u

kok=$(cd "$(dirname "$0")/.." && pwd)
pv=$(realpath "${1:-$kok/build-bench/pelovard/pelovard}")
metre=${PV_ISARET_METRE:-$(dirname "$pv")/../bench/pv_isaret_gecikmesi}
[ -x "$pv" ] || { echo "isaret_gecikmesi.sh: no executable at $pv" >&2; exit 1; }
[ -x "$metre" ] || { echo "isaret_gecikmesi.sh: no meter at $metre" >&2; exit 1; }

kipler=${PV_ISARET_KIPLER:-"karo h264 vnc"}
if ! command -v X0tigervnc >/dev/null || ! command -v vncviewer >/dev/null; then
    kipler=$(tr ' ' '\n' <<<"$kipler" | grep -vx vnc | tr '\n' ' ')
fi
tekrar=${PV_ISARET_TEKRAR:-3}
sayi=${PV_ISARET_SAYI:-40}
is=${PV_ISARET_IS:-video}
hd=${PV_HOST_EKRAN:-641}
vd=${PV_IZLEYICI_EKRAN:-642}
isaret=1500,200,48
sifre=isaret-kalici-1
gecici=$(mktemp -d /tmp/isaret_gecikmesi.XXXXXX)
# PV_ISARET_KAYIT names a folder that keeps the logs and stamps of the last run.
kayit=${PV_ISARET_KAYIT:-}
pidler=()

temizle() {
    for p in "${pidler[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
    [ -n "$kayit" ] && mkdir -p "$kayit" && cp -r "$gecici"/. "$kayit"/
    rm -rf "$gecici"
}
trap temizle EXIT
trap 'exit 130' INT TERM

durdur() {
    for p in "$@"; do kill "$p" 2>/dev/null; done
    for p in "$@"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
}
yuzdelik() { sort -g | awk -v o="$1" '{a[NR] = $1} END {if (NR == 0) print "-"; else {i = int(o * NR) + 1; if (i > NR) i = NR; print a[i]}}'; }

ortam=(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DBUS_SESSION_BUS_ADDRESS -u PELOVARD_SUNUCU -u PELOVARD_ORTAK
    -u PELOVARD_KARO PELOVARD_YEREL_YOK=1)
mkdir -p "$gecici/host" "$gecici/izleyici"
HOME=$gecici/host "${ortam[@]}" "$pv" host --kalici-sifre-belirle "$sifre" >"$gecici/sifre.log" 2>&1 ||
    { echo "isaret_gecikmesi.sh: setting the password failed: $(cat "$gecici/sifre.log")" >&2; exit 1; }

Xvfb ":$vd" -screen 0 2560x1440x24 -nolisten tcp -noreset >"$gecici/xvfb.$vd.log" 2>&1 &
vxvfb=$!
pidler+=("$vxvfb")
for _ in $(seq 100); do DISPLAY=:$vd xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
cikti=$("$kok/bench/is_yuku.sh" start -d "$hd" -g 1920x1080x24 -w "$is" -l "$gecici") ||
    { echo "isaret_gecikmesi.sh: is_yuku.sh failed" >&2; exit 1; }
pidler+=("$(sed -n 's/^WORKLOAD_PID=//p' <<<"$cikti")" "$(sed -n 's/^XVFB_PID=//p' <<<"$cikti")")
sleep 1

# One run of system `kip` on `port`: appends each flip's ms to $gecici/ms.<kip>, the run's median
# to $gecici/tur.<kip> and its stages line to $gecici/asama.<kip>.
calistir() {
    local kip=$1 port=$2 iz=$gecici/iz.$2 host izleyici pencere x0y0=0,0
    : >"$iz"
    if [ "$kip" = vnc ]; then
        X0tigervnc -display ":$hd" -rfbport "$port" -localhost=1 -SecurityTypes None >"$gecici/x0vnc.log" 2>&1 &
        host=$!
        sleep 0.5
        DISPLAY=:$vd vncviewer -geometry 1920x1080+0+0 "127.0.0.1::$port" >"$gecici/vncviewer.log" 2>&1 &
        izleyici=$!
        sleep 2
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --onlyvisible --pid "$izleyici" 2>/dev/null | head -n 1)
    else
        local karo=()
        [ "$kip" = h264 ] && karo=(PELOVARD_KARO=0)
        HOME=$gecici/host DISPLAY=:$hd "${ortam[@]}" "${karo[@]}" PELOVARD_ASAMA_IZI=$iz \
            "$pv" host --sunucu-yok --port "$port" >"$gecici/host.$port.log" 2>&1 &
        host=$!
        for _ in $(seq 100); do grep -q 'Bağlantı bekleniyor' "$gecici/host.$port.log" && break; sleep 0.1; done
        HOME=$gecici/izleyici DISPLAY=:$vd PELOVARD_ASAMA_IZI=$iz "${ortam[@]}" "$pv" baglan "127.0.0.1:$port" \
            --sifre "$sifre" --sunucu-yok >"$gecici/baglan.log" 2>&1 &
        izleyici=$!
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --name '^Pelo Vard' 2>/dev/null | head -n 1)
        # The picture lies below the window's 40-pixel toolbar.
        [ -n "$pencere" ] && DISPLAY=:$vd xdotool windowsize "$pencere" 1920 1120 windowmove "$pencere" 0 0
        x0y0=0,40
        sleep 2
    fi
    if [ -n "$pencere" ]; then
        local c
        c=$(PV_ISARET_IZI=$iz timeout 120 "$metre" ":$hd" ":$vd" "$pencere" "$x0y0" 1 "$isaret" "$sayi" \
            2>>"$gecici/ms.$kip.ham")
        head -n 1 <<<"$c" | awk '{print $1}' >>"$gecici/tur.$kip"
        sed -n '2p' <<<"$c" >>"$gecici/asama.$kip"
    fi
    durdur "$izleyici" "$host"
}

printf '%s, %s cores, load %s\n' "$(date -u +%FT%TZ)" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'pelovard: %s; %s rounds of %s flips, workload %s\n' "$pv" "$tekrar" "$sayi" "$is"
port=7640
for tur in $(seq "$tekrar"); do
    for kip in $kipler; do
        port=$((port + 1))
        calistir "$kip" "$port"
    done
done
printf 'load at the end %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-5s %9s %9s %7s %s\n' system "median ms" "p90 ms" missed "round medians"
for kip in $kipler; do
    f=$gecici/ms.$kip.ham
    [ -s "$f" ] || { printf '%-5s %9s\n' "$kip" -; continue; }
    printf '%-5s %9s %9s %7s %s\n' "$kip" "$(grep -v '^-' "$f" | yuzdelik 0.5)" "$(grep -v '^-' "$f" | yuzdelik 0.9)" \
        "$(grep -c '^-' "$f")" "$(tr '\n' ' ' <"$gecici/tur.$kip")"
done
if [ -s "$gecici/tur.vnc" ]; then
    for kip in $kipler; do
        [ "$kip" = vnc ] && continue
        printf 'ratio %s/vnc per round: %s\n' "$kip" \
            "$(paste "$gecici/tur.$kip" "$gecici/tur.vnc" | awk '$2 > 0 {printf "%.2f ", $1 / $2}')"
    done
fi
for kip in $kipler; do
    [ -s "$gecici/asama.$kip" ] && sed "s/^/$kip: /" "$gecici/asama.$kip"
done
