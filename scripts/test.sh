#!/usr/bin/env bash
# Installs what is missing, builds with ASan/UBSan and runs every test with ctest (the fuzz
# targets among them, each over its seeds and 2000 inputs mutated from them: Fuzz.*).
# Extra arguments go to ctest (for example -L birim or -R mesaj). Without them, the
# async kit, transport and capture-thread tests then run once more under
# ThreadSanitizer, in a tree of their own (build-tsan/; TSan and ASan cannot share one), which
# builds while the first tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
# The two sanitizer trees and the compiler cache take about 20 GB: say so before a
# build that would stop half-way on a full disk.
bos_gb=$(df -Pk . | awk 'NR==2 {print int($4 / 1048576)}')
if [ "${bos_gb:-0}" -lt 20 ]; then
  echo "uyarı: diskte $bos_gb GB boş; derleme ve testler yaklaşık 20 GB ister" >&2
fi
scripts/derle.sh --test
dizin=${PV_DERLEME_DIZINI:-build-test}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests never reach outside servers or broadcast on the host's own network.
export PELOVARD_YEREL_YOK=1
durum=0
# While the tests run, their processors are often idle: tests wait for timers, windows, network
# faults and each other (about half of two cores' time while they ran in a cold run). The ThreadSanitizer tree
# builds in that time, at the lowest priority, so that it takes nothing the tests ask for.
if [ $# -eq 0 ]; then
  tsan_kaydi=$(mktemp)
  PV_DERLEME_DIZINI= nice -n 19 scripts/derle.sh --tsan tsan_testleri >"$tsan_kaydi" 2>&1 &
  tsan_derlemesi=$!
fi
# A test that fails runs once more, and fails the command only when it fails again: a few
# session tests still end early now and then when every core is busy (the cause is being
# looked for; the output of the first failure stays in the log).
ctest --test-dir "$dizin" --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2 "$@" || durum=$?

[ $# -gt 0 ] && exit $durum
tsan_sonu=0
wait "$tsan_derlemesi" || tsan_sonu=$?
cat "$tsan_kaydi"
rm -f "$tsan_kaydi"
[ $tsan_sonu -eq 0 ] || exit $tsan_sonu
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp} \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" --timeout 600 \
  -R '^(Asenkron|AsenkronIptal|Tasima|TasimaIptal|TasimaIptalYarisi|KareDongusu)\.' || durum=$?
exit $durum
