#!/usr/bin/env bash
# The product's main job on a fresh machine: install what is missing, build, run.
# Arguments are passed to pelovard; without any, the main window opens on the X display
# in DISPLAY, or, with no display, the terminal host starts on the synthetic screen in
# test mode.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
# Build progress goes to standard error, so that a first build is not a silent minute.
scripts/derle.sh >&2
if [ $# -eq 0 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "DISPLAY yok: host sentetik ekranla, sınama kipinde başlıyor (--sentetik --sinama)" >&2
    set -- host --sentetik --sinama
  fi
fi
exec build/pelovard/pelovard "$@"
