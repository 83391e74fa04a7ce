#!/usr/bin/env bash
# Installs the Debian packages of scripts/paketler.txt that are missing; does
# nothing when all are present. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t paketler < <(grep -v -E '^\s*(#|$)' scripts/paketler.txt)
eksik=()
for p in "${paketler[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    eksik+=("$p")
  fi
done
[ ${#eksik[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "kuruluyor: ${eksik[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Refresh the package lists once, only when they are missing or a first try fails.
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -E '^(lock|partial|auxfiles)$')" ]; then
  "${sudo[@]}" apt-get update -qq
fi
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${eksik[@]}" >/dev/null; then
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${eksik[@]}" >/dev/null
fi
