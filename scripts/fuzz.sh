#!/usr/bin/env bash
# The fuzz targets of fuzz/ (libFuzzer with ASan and UBSan, clang 16), built in build-fuzz/.
#   scripts/fuzz.sh                    lists the targets
#   scripts/fuzz.sh <hedef> [saniye]   fuzzes one target (default 600 s); its growing corpus is
#                                      build-fuzz/korpus/<hedef>, findings go to build-fuzz/bulgular/<hedef>/
#   scripts/fuzz.sh --hepsi [saniye]   every target at once under nice, each for that long (default 600 s);
#                                      logs in build-fuzz/kayit/, one summary line per target;
#                                      PV_FUZZ_ES=<n> runs only n targets at a time
#   scripts/fuzz.sh --tohum [hedef...] rewrites the seed corpora fuzz/tohum/ from the real encoders
#                                      (only those of the targets named, when some are)
# Reproduce a finding: build-fuzz/fuzz/fuzz_<hedef> <file>. The test command runs the same targets
# without libFuzzer, over their seeds and inputs mutated from them (tests Fuzz.<hedef>); a finding
# there leaves its input as tekrar-bulgu-fuzz_<hedef> in build-test/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
dizin=${PV_FUZZ_DIZINI:-build-fuzz}
mapfile -t hedefler < <(ls fuzz/hedefler/*.cpp | xargs -n1 basename | sed 's/\.cpp$//')

derle() {
  scripts/kur.sh
  local baslatici=()
  if command -v ccache >/dev/null; then
    baslatici=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  fi
  # Line tables are all a finding's stack trace reads. No shared precompiled header and no
  # combined units here: clang refuses a header precompiled without -pthread in the targets
  # that take it (libsecret's flags), and the fuzz targets build few sources anyway.
  cmake -S . -B "$dizin" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
    -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
    -DPV_FUZZ=ON -DPV_TESTS=OFF -DPV_ONDERLEME=OFF -DPV_BIRLESIK=OFF "${baslatici[@]}" >/dev/null
  local is=$(nproc)
  [ "$is" -gt 6 ] && is=6
  # Only what the run needs: the named programs.
  local hedef
  local secim=()
  for hedef in "$@"; do secim+=(--target "$hedef"); done
  cmake --build "$dizin" "${secim[@]}" -j "$is"
}

bilinen() {
  local h
  for h in "${hedefler[@]}"; do [ "$h" = "$1" ] && return 0; done
  echo "bilinmeyen hedef: $1 (scripts/fuzz.sh listeler)" >&2
  exit 2
}

# One target for $2 seconds under nice, output in $3; prints its summary line.
uzun() {
  local h=$1 sure=$2 kayit=$3
  mkdir -p "$dizin/korpus/$h" "$dizin/bulgular/$h"
  local durum=0
  nice -n 10 "$dizin/fuzz/fuzz_$h" -max_total_time="$sure" -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$dizin/bulgular/$h/" "$dizin/korpus/$h" "fuzz/tohum/$h" >"$kayit" 2>&1 || durum=$?
  local calisma kapsam
  calisma=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$kayit" | grep -o '[0-9]*$' || echo "?")
  kapsam=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$kayit" | tail -n 1 || true)
  if [ $durum -eq 0 ]; then
    echo "$h: ${sure} s, $calisma çalıştırma, ${kapsam:-cov: ?}, bulgu yok"
  else
    echo "$h: BULGU (çıkış $durum), $calisma çalıştırma; kayıt $kayit, girdi $dizin/bulgular/$h/"
  fi
  return $durum
}

case "${1:-}" in
  "")
    printf '%s\n' "${hedefler[@]}"
    ;;
  --hepsi)
    sure=${2:-600}
    derle "${hedefler[@]/#/fuzz_}"
    mkdir -p "$dizin/kayit"
    export dizin
    export -f uzun
    printf '%s\n' "${hedefler[@]}" | xargs -P "${PV_FUZZ_ES:-${#hedefler[@]}}" -I{} bash -c "uzun {} $sure $dizin/kayit/{}.log"
    ;;
  --tohum)
    shift
    for h in "$@"; do bilinen "$h"; done
    derle pv_tohum_uret
    "$dizin/fuzz/pv_tohum_uret" fuzz/tohum "$@"
    du -sh fuzz/tohum/* >&2
    ;;
  -*)
    sed -n '2,13p' "$0" >&2
    exit 2
    ;;
  *)
    bilinen "$1"
    derle "fuzz_$1"
    mkdir -p "$dizin/kayit"
    uzun "$1" "${2:-600}" "$dizin/kayit/$1.log"
    ;;
esac
