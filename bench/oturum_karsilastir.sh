#!/bin/bash
# oturum_karsilastir.sh - the real `pelovard host` and `pelovard baglan` window beside
# x0vncserver and vncviewer, on the same two Xvfb displays and the same screen workloads.
#
# Usage: bench/oturum_karsilastir.sh [PELOVARD]     (default: build-bench/pelovard/pelovard)
#
# Every comparison interleaves the systems in one run: round after round, each system (our tile
# mode, our H.264 mode, VNC) gets one fresh host and one fresh viewer in turn, and each of our
# rows is followed by its ratios to VNC, the median of the ratios of each round.
#
# First picture: on the idle terminal (the "static" workload), PV_BENCH_ILK_TEKRAR (5) rounds of
# a fresh host started PV_BENCH_ILK_BEKLE seconds (1.5) before its viewer (as a person meets an
# idle computer), the viewer in a 1280x760 window: the median and p90 of the time from the
# viewer's start to its display's first change in the picture area and to the moment it shows
# the picture it settles on within PV_BENCH_ILK_IZLE seconds (5) (pv_ilk_resim, built beside the
# benchmarks; 0 rounds leave this part out). Our window shows before its session stands, so a
# start of ours whose viewer received no picture before its display settled is counted as failed
# (the "failed" column), not as a quick picture; VNC's window shows once its session stands. For
# our systems, each start's stage stamps (PELOVARD_ASAMA_IZI) follow, in ms after the viewer's
# start: where the host's first capture, its encoded updates and their way through the viewer
# went.
#
# Sessions: per workload (the bench/is_yuku.sh screens on a 1920x1080 host display) and window
# size (1280x760, the picture scaled to fit, where VNC's viewer shows the top-left part
# unscaled; 1920x1080, unscaled), PV_BENCH_TEKRAR (3) rounds of PV_BENCH_SN seconds (10, a quick
# look; 60 or more for the full run, which catches a session that slows down or stops). Per row:
# - shown/s: the pictures the viewer's display really showed a second, for every system alike:
#   pv_ekran_sayaci grabs the viewer's picture area PV_BENCH_ORNEK_HZ times a second (60) and
#   counts the grabs that differ from the one before; "first10" and "last10" are the same for
#   the first and the last 10 s of the run;
# - bytes/s on the wire (all of the private loopback's traffic);
# - the processor time of the host process, the viewer process and both X servers in % of one
#   core (from /proc/PID/stat), and the viewer's processor time per shown picture ("ms/pic");
#   the viewer's X server also serves the counter's grabs, the same for every system;
# - "key": after the measured seconds, keys typed on the viewer's display into its window reach
#   a small terminal on the host screen (over the moving picture's corner), and the time from a
#   key to its change on the viewer's display (pv_tus_ekran, PV_BENCH_TUS keys a run, 20; 0
#   leaves it out);
# - "flip": a square on the host screen over the moving picture turns white and black by itself,
#   and the time from a flip to its change on the viewer's display (pv_isaret_ekran,
#   PV_BENCH_ISARET flips a run, 20; 0 leaves it out): a change no input caused;
# - every latency as the median and p90 of all keys or flips of the row's rounds;
# - the machine's 1-minute load average when the row ended.
# For our systems the median stages of the keys' and flips' way, from the stamps host and viewer
# write, follow the tables.
#
# Busy variant: PV_BENCH_YUK=N runs N processes that spin on a core beside the sessions
# (e.g. PV_BENCH_YUK=$(nproc)); the load average beside each table says how busy the machine was.
# Other settings: PV_BENCH_ISLER ("scroll video"; "static" too), PV_BENCH_KIPLER ("karo h264
# vnc"; VNC's ratios need "vnc"), PV_BENCH_BOYUTLAR ("1280x760 1920x1080"), PV_HOST_EKRAN and
# PV_IZLEYICI_EKRAN (display numbers, 87 and 88).
# Needs Xvfb, xdotool, xterm, ffmpeg, unshare and iproute2; installs the Debian packages
# tigervnc-scraping-server and tigervnc-viewer when they are missing; runs as root (a user namespace
# would keep xterm from its terminal).
set -u

kok=$(cd "$(dirname "$0")/.." && pwd)
pv=$(realpath "${1:-$kok/build-bench/pelovard/pelovard}")
araclar=$kok/build-bench/bench
kronometre=${PV_ILK_RESIM:-$araclar/pv_ilk_resim}
tusmetre=${PV_TUS_EKRAN:-$araclar/pv_tus_ekran}
isaretmetre=${PV_ISARET_EKRAN:-$araclar/pv_isaret_ekran}
sayac=${PV_EKRAN_SAYACI:-$araclar/pv_ekran_sayaci}
[ -x "$pv" ] || { echo "oturum_karsilastir.sh: no executable at $pv" >&2; exit 1; }
[ -x "$sayac" ] || { echo "oturum_karsilastir.sh: no screen counter at $sayac" >&2; exit 1; }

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
ilk_bekle=${PV_BENCH_ILK_BEKLE:-1.5}
ilk_izle=${PV_BENCH_ILK_IZLE:-5}
tus_sayisi=${PV_BENCH_TUS:-20}
isaret_sayisi=${PV_BENCH_ISARET:-20}
ornek_hz=${PV_BENCH_ORNEK_HZ:-60}
yuk_sayisi=${PV_BENCH_YUK:-0}
isler=${PV_BENCH_ISLER:-"scroll video"}
kipler=${PV_BENCH_KIPLER:-"karo h264 vnc"}
boyutlar=${PV_BENCH_BOYUTLAR:-"1280x760 1920x1080"}
hd=${PV_HOST_EKRAN:-87}
vd=${PV_IZLEYICI_EKRAN:-88}
tik=$(getconf CLK_TCK)
sifre=karsilastir-kalici-1
gecici=$(mktemp -d /tmp/oturum_karsilastir.XXXXXX)
pidler=()
# The flipping square on the host screen: over the moving picture, clear of the key terminal.
isaret_kare=560,300,96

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
yuk() { cut -d' ' -f1-3 /proc/loadavg; }
# The value below which the fraction $1 of the numbers on standard input lies; "-" for none.
yuzdelik() { sort -g | awk -v p="$1" '{a[NR - 1] = $1} END {if (NR == 0) {print "-"; exit}
    i = int(p * NR); if (i > NR - 1) i = NR - 1; print a[i]}'; }
durdur() {
    for p in "$@"; do kill "$p" 2>/dev/null; done
    for p in "$@"; do
        for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
}
# Medians over rounds of the columns `sutunlar` of the lines "round system values..." of
# `dosya` for `kip`; and for a system other than VNC, the median of each round's ratio to
# VNC's value in that round.
sutun_medyanlari() {
    local dosya=$1 kip=$2
    shift 2
    local k
    for k in "$@"; do awk -v s="$kip" -v k="$k" '$2 == s && $k != "-" {print $k}' "$dosya" | yuzdelik 0.5; done
}
oran_medyanlari() {
    local dosya=$1 kip=$2
    shift 2
    local k
    for k in "$@"; do
        awk -v s="$kip" -v k="$k" '$2 == "vnc" && $k != "-" && $k >= 0 {v[$1] = $k} $2 == s && $k != "-" && $k >= 0 {o[$1] = $k}
            END {for (r in o) if ((r in v) && v[r] > 0) printf "%.2f\n", o[r] / v[r]}' "$dosya" | yuzdelik 0.5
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

# The busy variant: processes that spin on a core each, as a parallel build beside the session would.
for _ in $(seq "$yuk_sayisi"); do
    bash -c 'while :; do :; done' &
    pidler+=("$!")
done

# Starts the host side of `kip` on the host display, listening on `port`, its stage stamps to
# `iz` (ours); its pid in `sunucu`.
sunucu_baslat() {
    local kip=$1 port=$2 iz=${3:-}
    if [ "$kip" = vnc ]; then
        # The server itself: the x0vncserver script would start it in the background and return.
        X0tigervnc -display ":$hd" -rfbport "$port" -localhost=1 -SecurityTypes None >"$gecici/x0vnc.log" 2>&1 &
        sunucu=$!
        sleep 0.5
    else
        local karo=()
        [ "$kip" = h264 ] && karo=(PELOVARD_KARO=0)
        HOME=$gecici/host DISPLAY=:$hd "${ortam[@]}" "${karo[@]}" PELOVARD_ASAMA_IZI=$iz \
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
# prints "p50 p90" of the run, "- -" when the meter is missing or off; each key's ms is added to
# `ornekler`, the stages to `asama_satiri`.
tus_olc() {
    local pencere=$1 x0y0=$2 olcek=$3 iz=$4 ornekler=$5
    if [ "$tus_sayisi" -le 0 ] || [ ! -x "$tusmetre" ] || [ -z "$pencere" ]; then echo "- -"; return; fi
    local c
    c=$(PV_TUS_IZI=$iz timeout 120 "$tusmetre" ":$vd" "$pencere" "$x0y0" "$olcek" 90,90,100,20 "$tus_sayisi" \
        2>"$gecici/tus.tek")
    grep -E '^[0-9.]+$' "$gecici/tus.tek" >>"$ornekler"
    sed -n '2p' <<<"$c" >>"$gecici/asama_satiri"
    head -n 1 <<<"$c" | awk '$1 >= 0 {print $1, $2; exit} END {if (NR == 0 || $1 < 0) print "- -"}'
}

# The square flipping on the host screen, watched on the viewer's window: as `tus_olc`.
isaret_olc() {
    local pencere=$1 x0y0=$2 olcek=$3 iz=$4 ornekler=$5
    if [ "$isaret_sayisi" -le 0 ] || [ ! -x "$isaretmetre" ] || [ -z "$pencere" ]; then echo "- -"; return; fi
    local c
    c=$(PV_ISARET_IZI=$iz timeout 120 "$isaretmetre" ":$hd" ":$vd" "$pencere" "$x0y0" "$olcek" "$isaret_kare" \
        "$isaret_sayisi" 2>"$gecici/isaret.tek")
    grep -E '^[0-9.]+$' "$gecici/isaret.tek" >>"$ornekler"
    sed -n '2p' <<<"$c" >>"$gecici/asama_satiri"
    head -n 1 <<<"$c" | awk '$1 >= 0 {print $1, $2; exit} END {if (NR == 0 || $1 < 0) print "- -"}'
}

# One run of `kip`: prints "shown/s first10/s last10/s bytes/s host% viewer% viewer_ms_per_shown
# xhost% xviewer% key_p50 key_p90 flip_p50 flip_p90"; the keys' and flips' times go to
# `tus.KIP` and `isaret.KIP` of the row.
calistir() {
    local kip=$1 boyut=$2 port=$3 hxvfb=$4 satir=$5
    local w=${boyut%x*} h=${boyut#*x}
    local host izleyici kayit=$gecici/olay.$port iz=$gecici/asama.$port
    local pencere x0y0=0,0 olcek=1 alan
    : >"$iz"
    sunucu_baslat "$kip" "$port" "$iz"
    host=$sunucu
    if [ "$kip" = vnc ]; then
        DISPLAY=:$vd vncviewer -geometry "${w}x${h}+0+0" "127.0.0.1::$port" >"$gecici/vncviewer.log" 2>&1 &
        izleyici=$!
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --onlyvisible --pid "$izleyici" 2>/dev/null | head -n 1)
        alan=0,0,$w,$h
    else
        : >"$kayit"
        HOME=$gecici/izleyici DISPLAY=:$vd PELOVARD_OLAY_KAYDI=$kayit PELOVARD_ASAMA_IZI=$iz "${ortam[@]}" "$pv" baglan \
            "127.0.0.1:$port" --sifre "$sifre" --sunucu-yok >"$gecici/baglan.log" 2>&1 &
        izleyici=$!
        for _ in $(seq 100); do grep -q '^Kare$' "$kayit" && break; sleep 0.1; done
        # The window's picture area lies below its 40-pixel toolbar.
        pencere=$(DISPLAY=:$vd timeout 10 xdotool search --sync --name '^Pelo Vard' 2>/dev/null | head -n 1)
        [ "$boyut" != 1280x760 ] && [ -n "$pencere" ] &&
            DISPLAY=:$vd timeout 10 xdotool windowsize "$pencere" "$w" $((h + 40))
        x0y0=0,40
        if [ "$boyut" = 1280x760 ]; then
            olcek=0.666667
            alan=0,40,1280,720
        else
            alan=0,40,$w,$h
        fi
    fi
    sleep 3
    local sayim=$gecici/sayim.$port
    : >"$sayim"
    [ -n "$pencere" ] && "$sayac" ":$vd" "$pencere" "$alan" "$sure" "$ornek_hz" >"$sayim" 2>>"$gecici/sayac.log" &
    local sayac_pid=$!
    local h0 i0 x0 y0 b0 h1 i1 x1 y1 b1
    h0=$(islemci "$host") i0=$(islemci "$izleyici") x0=$(islemci "$hxvfb") y0=$(islemci "$vxvfb") b0=$(lo_bayt)
    sleep "$sure"
    h1=$(islemci "$host") i1=$(islemci "$izleyici") x1=$(islemci "$hxvfb") y1=$(islemci "$vxvfb") b1=$(lo_bayt)
    wait "$sayac_pid" 2>/dev/null
    local isaret tus
    isaret=$(isaret_olc "$pencere" "$x0y0" "$olcek" "$iz" "$satir.isaret.$kip")
    tus=$(tus_olc "$pencere" "$x0y0" "$olcek" "$iz" "$satir.tus.$kip")
    local saglam=1
    kill -0 "$host" 2>/dev/null && kill -0 "$izleyici" 2>/dev/null || saglam=0
    durdur "$izleyici" "$host"
    [ $saglam = 1 ] || { echo "- - - - - - - - - - - - -"; return; }
    local resim
    resim=$(awk -v s="$sure" '{n[$1] = $2} END {
        t = 0; for (i = 0; i < s; i++) t += n[i]
        k = s < 10 ? s : 10; a = 0; z = 0
        for (i = 0; i < k; i++) {a += n[i]; z += n[s - 1 - i]}
        if (NR == 0) print "- - - 0"; else printf "%.1f %.1f %.1f %d\n", t / s, a / k, z / k, t}' "$sayim")
    awk -v r="$resim" -v b="$((b1 - b0))" -v h="$((h1 - h0))" -v i="$((i1 - i0))" -v x="$((x1 - x0))" \
        -v y="$((y1 - y0))" -v s="$sure" -v t="$tik" -v k="$tus" -v f="$isaret" \
        'BEGIN {split(r, g, " "); n = g[4]; m = n > 0 ? sprintf("%.2f", 1000 * i / t / n) : "-"
                printf "%s %s %s %.0f %.1f %.1f %s %.1f %.1f %s %s\n", g[1], g[2], g[3], b / s, 100 * h / t / s,
                    100 * i / t / s, m, 100 * x / t / s, 100 * y / t / s, k, f}'
}

# One start of a viewer in a 1280x760 window against the host already listening on `port`:
# prints "picture_ms first_ms changes grabs" from the stopwatch, which stamps its start and
# what it saw into `iz`.
ilk_resim() {
    local kip=$1 port=$2 iz=$3
    if [ "$kip" = vnc ]; then
        "$kronometre" ":$vd" "$ilk_izle" 0,0,1280,760 -- env DISPLAY=:$vd vncviewer -geometry 1280x760+0+0 \
            "127.0.0.1::$port" 2>/dev/null
    else
        # Our window opens centred; its picture lies below the 40-pixel toolbar, 1280x720.
        HOME=$gecici/izleyici "${ortam[@]}" PV_ILK_IZI=$iz PELOVARD_ASAMA_IZI=$iz "$kronometre" ":$vd" "$ilk_izle" \
            "$(((vgen - 1280) / 2)),$(((vyuk - 760) / 2 + 40)),1280,720" -- \
            env DISPLAY=:$vd "$pv" baglan "127.0.0.1:$port" --sifre "$sifre" --sunucu-yok 2>/dev/null | tail -n 1
    fi
}

# The stamps of one start in ms after the viewer's start, up to the picture it settled on.
ilk_asamalari() {
    awk '$2 == "basladi" {b = $1} {t[NR] = $1; a[NR] = $2} $2 == "resim" {r = $1}
        END {if (b == "" || r == "") exit
             for (i = 1; i <= NR; i++) if (t[i] >= b && t[i] <= r && a[i] != "basladi")
                 printf " %s %.0f", a[i], (t[i] - b) / 1000
             printf "\n"}' "$1"
}

printf '%s, %s cores, load %s; %s busy processes beside the sessions\n' "$(date -u +%FT%TZ)" "$(nproc)" "$(yuk)" \
    "$yuk_sayisi"
printf 'pelovard: %s; %s rounds of %s s, every system once a round; screens counted %s times a second\n' "$pv" \
    "$tekrar" "$sure" "$ornek_hz"
port=7000
if [ "$ilk_tekrar" -gt 0 ]; then
    [ -x "$kronometre" ] || { echo "oturum_karsilastir.sh: no stopwatch at $kronometre" >&2; exit 1; }
    cikti=$("$is_yuku" start -d "$hd" -g 1920x1080x24 -w static -l "$gecici") ||
        { echo "oturum_karsilastir.sh: is_yuku.sh failed" >&2; exit 1; }
    hxvfb=$(sed -n 's/^XVFB_PID=//p' <<<"$cikti")
    isp=$(sed -n 's/^WORKLOAD_PID=//p' <<<"$cikti")
    pidler+=("$isp" "$hxvfb")
    sleep 1
    : >"$gecici/ilk"
    : >"$gecici/ilk_asamalar"
    for r in $(seq "$ilk_tekrar"); do
        for kip in $kipler; do
            port=$((port + 1))
            iz=$gecici/ilk_iz.$port
            : >"$iz"
            sunucu_baslat "$kip" "$port" "$iz"
            sleep "$ilk_bekle"
            sonuc=$(ilk_resim "$kip" "$port" "$iz")
            # Our window shows before the session stands: a start whose viewer received no
            # picture before the display settled settled on the empty window, and failed.
            [ "$kip" != vnc ] && ! awk '$2 == "alindi" && a == "" {a = $1} $2 == "resim" {r = $1}
                END {exit !(a != "" && r != "" && a + 0 <= r + 0)}' "$iz" && sonuc="-1 -1 0 0"
            echo "$r $kip $sonuc" >>"$gecici/ilk"
            durdur "$sunucu"
            [ "$kip" != vnc ] && echo "$kip round $r:$(ilk_asamalari "$iz")" >>"$gecici/ilk_asamalar"
        done
    done
    "$is_yuku" stop "$isp" "$hxvfb"
    printf 'First picture: %s rounds of a fresh host idle for %s s, then its viewer; load %s\n' "$ilk_tekrar" \
        "$ilk_bekle" "$(yuk)"
    printf '%-7s %-10s %-5s %9s %9s %9s %9s %8s %8s %7s\n' workload window system "whole p50" p90 "first p50" p90 \
        "whole×" "first×" failed
    for kip in $kipler; do
        o=(- -)
        [ "$kip" != vnc ] && mapfile -t o < <(oran_medyanlari "$gecici/ilk" "$kip" 3 4)
        printf '%-7s %-10s %-5s %9s %9s %9s %9s %8s %8s %7s\n' static 1280x760 "$kip" \
            "$(awk -v s="$kip" '$2 == s && $3 >= 0 {print $3}' "$gecici/ilk" | yuzdelik 0.5)" \
            "$(awk -v s="$kip" '$2 == s && $3 >= 0 {print $3}' "$gecici/ilk" | yuzdelik 0.9)" \
            "$(awk -v s="$kip" '$2 == s && $4 >= 0 {print $4}' "$gecici/ilk" | yuzdelik 0.5)" \
            "$(awk -v s="$kip" '$2 == s && $4 >= 0 {print $4}' "$gecici/ilk" | yuzdelik 0.9)" "${o[@]}" \
            "$(awk -v s="$kip" '$2 == s && $3 < 0' "$gecici/ilk" | wc -l)"
    done
    if [ -s "$gecici/ilk_asamalar" ]; then
        echo "Stamps of each start, ms after the viewer's start (host: h_kabul, the connection; h_dogrulandi, the"
        echo "viewer's proof; kur/kuruldu, the capture built when it was not ready; ekranlar, the screen list;"
        echo "dongu, the capture thread; yakalandi, kodlandi, gonderildi; viewer: i_baglandi, i_dogrulandi,"
        echo "alindi, islendi, the update applied; kopyalandi, the picture handed out; pompalandi, sunuldu;"
        echo "the stopwatch: ilk, the first change, and resim, the whole picture)"
        cat "$gecici/ilk_asamalar"
    fi
    echo
fi
baslik() {
    printf '%-7s %-10s %-5s %7s %7s %7s %10s %6s %7s %6s %6s %8s %7s %6s %6s %6s %5s\n' workload window system \
        shown/s first10 last10 bytes/s host% viewer% ms/pic Xhost% Xviewer% "key p50" p90 "flip" p90 load
}
satir_yaz() {
    printf '%-7s %-10s %-5s %7s %7s %7s %10s %6s %7s %6s %6s %8s %7s %6s %6s %6s %5s\n' "$@"
}
echo "Sessions: medians of the rounds (latencies: of all keys or flips), ratios: the median of each round's"
echo "ratio to VNC; load when the row ended"
baslik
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
        satir=$gecici/satir
        rm -f "$satir".*
        : >"$satir"
        : >"$gecici/asama_satiri"
        for r in $(seq "$tekrar"); do
            for kip in $kipler; do
                port=$((port + 1))
                : >>"$satir.tus.$kip"
                : >>"$satir.isaret.$kip"
                n=$(wc -l <"$gecici/asama_satiri")
                echo "$r $kip $(calistir "$kip" "$boyut" "$port" "$hxvfb" "$satir")" >>"$satir"
                tail -n +$((n + 1)) "$gecici/asama_satiri" | sed "s/^/$is $boyut $kip: /" >>"$gecici/asamalar"
            done
        done
        for kip in $kipler; do
            mapfile -t m < <(sutun_medyanlari "$satir" "$kip" 3 4 5 6 7 8 9 10 11)
            satir_yaz "$is" "$boyut" "$kip" "${m[@]}" \
                "$(yuzdelik 0.5 <"$satir.tus.$kip")" "$(yuzdelik 0.9 <"$satir.tus.$kip")" \
                "$(yuzdelik 0.5 <"$satir.isaret.$kip")" "$(yuzdelik 0.9 <"$satir.isaret.$kip")" \
                "$(cut -d' ' -f1 /proc/loadavg)"
            if [ "$kip" != vnc ] && [[ " $kipler " == *" vnc "* ]]; then
                mapfile -t o < <(oran_medyanlari "$satir" "$kip" 3 4 5 6 7 8 9 10 11 12 13 14 15)
                satir_yaz "" "" "×vnc" "${o[@]}" ""
            fi
        done
    done
    "$is_yuku" stop "$isp" "$hxvfb"
done
if [ -s "$gecici/asamalar" ]; then
    echo
    echo "Stages of the way of a key and of a flip, each run's medians (host: input received, applied, the"
    echo "capture, the encoded picture, handed to the transport; viewer: received, pumped to the window,"
    echo "presented; seen)"
    cat "$gecici/asamalar"
fi
printf 'load at the end %s\n' "$(yuk)"
