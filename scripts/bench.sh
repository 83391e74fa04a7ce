#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them: all programs, or those named.
#   scripts/bench.sh                    every bench_* program
#   scripts/bench.sh pake karo          bench_pake and bench_karo
#   scripts/bench.sh oturum_karsilastir a scripted comparison, bench/oturum_karsilastir.sh
# A scripted comparison runs only by name: it needs root and a network namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
scripts/derle.sh --bench >/dev/null
if [ $# -eq 0 ]; then
  set -- $(cd build-bench/bench && ls bench_* | sed 's/^bench_//')
fi
for ad in "$@"; do
  if [ -x "build-bench/bench/bench_$ad" ]; then
    echo "== bench_$ad"
    "build-bench/bench/bench_$ad"
  elif [ -x "bench/$ad.sh" ] && [ "$ad" != is_yuku ]; then
    echo "== bench/$ad.sh"
    "bench/$ad.sh" build-bench/pelovard/pelovard
  else
    echo "bench.sh: no benchmark named $ad" >&2
    exit 2
  fi
done
