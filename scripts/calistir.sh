#!/usr/bin/env bash
# The product's main job on a fresh machine: install what is missing, build, run.
# Arguments are passed to pelovard.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/kur.sh
# Build progress goes to standard error, so that a first build is not a silent minute.
scripts/derle.sh >&2
exec build/pelovard/pelovard "$@"
