#!/usr/bin/env bash
# The product's main job on a fresh machine: install what is missing, build, run.
# Arguments are passed to pelovard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
scripts/derle.sh >/dev/null
exec build/pelovard/pelovard "$@"
