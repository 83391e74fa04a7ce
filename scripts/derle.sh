#!/usr/bin/env bash
# Configures and builds one build tree.
#   scripts/derle.sh             release build in build/
#   scripts/derle.sh --test      debug build with ASan/UBSan and warnings as errors in build-test/
#   scripts/derle.sh --bench     optimised build with the benchmarks in build-bench/
#   scripts/derle.sh --tsan T…   debug build with ThreadSanitizer in build-tsan/, targets T… only
set -euo pipefail
cd "$(dirname "$0")/.."

tur=${1:-}
case "$tur" in
  "")      dizin=build;       secenek=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPV_TESTS=OFF -DPV_TEST_KAPILARI=OFF) ;;
  --test)  dizin=build-test;  secenek=(-DCMAKE_BUILD_TYPE=Debug -DPV_SANITIZE=ON -DPV_WERROR=ON -DPV_TESTS=ON -DPV_TEST_KAPILARI=ON) ;;
  --bench) dizin=build-bench; secenek=(-DCMAKE_BUILD_TYPE=Release -DPV_TESTS=OFF -DPV_BENCH=ON -DPV_TEST_KAPILARI=ON) ;;
  --tsan)  dizin=build-tsan;  secenek=(-DCMAKE_BUILD_TYPE=Debug -DPV_TSAN=ON -DPV_WERROR=ON -DPV_TESTS=ON -DPV_TEST_KAPILARI=ON) ;;
  *) echo "kullanım: scripts/derle.sh [--test|--bench|--tsan hedef…]" >&2; exit 2 ;;
esac
dizin=${PV_DERLEME_DIZINI:-$dizin}
# A compiler cache, where installed, makes rebuilds of other trees and clones cheap: paths
# inside the checkout count relative to it, so a clone in another folder finds the same entries.
if command -v ccache >/dev/null; then
  secenek+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
cmake -S . -B "$dizin" -G Ninja "${secenek[@]}" >/dev/null
[ $# -gt 0 ] && shift
hedefler=()
for h in "$@"; do hedefler+=(--target "$h"); done
cmake --build "$dizin" -j "$(nproc)" "${hedefler[@]}"
