#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/derle.sh             release build in build/
#   scripts/derle.sh --test      debug build with ASan/UBSan and warnings as errors in build-test/
#   scripts/derle.sh --bench     optimised build with the benchmarks in build-bench/
#   scripts/derle.sh --tsan T…   debug build with ThreadSanitizer in build-tsan/, targets T… only
set -euo pipefail
cd "$(dirname "$0")/.."

tur=${1:-}
# The sanitizer trees are read through their stack traces: line tables (-g1) name every
# frame's function, file and line, and cost far less to write and link than full
# debugging information. PV_HATA_AYIKLAMA=-g gives a tree for a debugger.
hata_ayiklama=(-DCMAKE_CXX_FLAGS_DEBUG="${PV_HATA_AYIKLAMA:--g1}" -DCMAKE_C_FLAGS_DEBUG="${PV_HATA_AYIKLAMA:--g1}")
# The release build keeps line tables for the stack traces of crash reports; full debugging
# information made its heaviest sources a quarter slower to compile.
surum_bayraklari=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
case "$tur" in
  "")      dizin=build;       secenek=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_TESTS=OFF -DPV_TEST_KAPILARI=OFF "${surum_bayraklari[@]}") ;;
  --test)  dizin=build-test;  secenek=(-DCMAKE_BUILD_TYPE=Debug -DPV_SANITIZE=ON -DPV_WERROR=ON -DPV_TESTS=ON -DPV_TEST_KAPILARI=ON "${hata_ayiklama[@]}") ;;
  --bench) dizin=build-bench; secenek=(-DCMAKE_BUILD_TYPE=Release -DPV_TESTS=OFF -DPV_BENCH=ON -DPV_TEST_KAPILARI=ON) ;;
  --tsan)  dizin=build-tsan;  secenek=(-DCMAKE_BUILD_TYPE=Debug -DPV_TSAN=ON -DPV_WERROR=ON -DPV_TESTS=ON -DPV_TEST_KAPILARI=ON "${hata_ayiklama[@]}") ;;
  *) echo "kullanım: scripts/derle.sh [--test|--bench|--tsan hedef…]" >&2; exit 2 ;;
esac
dizin=${PV_DERLEME_DIZINI:-$dizin}
# A compiler cache, where installed, makes rebuilds of other trees and clones cheap: paths
# inside the checkout count relative to it, so a clone in another folder finds the same entries.
if command -v ccache >/dev/null; then
  secenek+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  # The precompiled headers: the cache may take a unit that reads one, and one that was
  # just written is not "too new" to be hashed.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
cmake -S . -B "$dizin" -G Ninja "${secenek[@]}" >/dev/null
[ $# -gt 0 ] && shift
hedefler=()
for h in "$@"; do hedefler+=(--target "$h"); done
# One job per core, but no more than the memory holds: a compiler working on four of the
# Boost.Asio sources at once takes up to about 1.9 GB.
is=$(nproc)
bos_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
bellek_is=$(( ${bos_kib:-0} / 2000000 ))
[ "$bellek_is" -lt 1 ] && bellek_is=1
[ "$bellek_is" -lt "$is" ] && is=$bellek_is
# PV_IS fixes the number of jobs (several builds sharing one machine).
is=${PV_IS:-$is}
if [ -t 1 ]; then
  exec cmake --build "$dizin" -j "$is" "${hedefler[@]}"
fi
# Not on a terminal, ninja prints a step when it ends, and one source can take minutes on
# a busy machine: say every minute that the build goes on.
echo "derleniyor: $dizin, aynı anda $is iş"
cmake --build "$dizin" -j "$is" "${hedefler[@]}" &
derleme=$!
saniye=0
while kill -0 "$derleme" 2>/dev/null; do
  sleep 1
  saniye=$((saniye + 1))
  if [ $((saniye % 60)) -eq 0 ] && kill -0 "$derleme" 2>/dev/null; then
    echo "… derleme sürüyor ($((saniye / 60)) dk)"
  fi
done
wait "$derleme"
