#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs them: all, or those whose names are given.
#   scripts/bench.sh            every bench_* program
#   scripts/bench.sh pake karo  bench_pake and bench_karo
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
scripts/derle.sh --bench >/dev/null
if [ $# -eq 0 ]; then
  set -- $(cd build-bench/bench && ls bench_* | sed 's/^bench_//')
fi
for ad in "$@"; do
  echo "== bench_$ad"
  "build-bench/bench/bench_$ad"
done
