#!/usr/bin/env bash
# Installs the Debian packages that building and testing hanzisorter need,
# but only those that are missing; the fuzz targets, the benchmarks, the
# LaTeX round trip and the Windows build name theirs as extra packages.
# Usage: scripts/install-deps.sh [extra packages...]
set -euo pipefail

packages=(g++ cmake make pkg-config python3 git dpkg-dev
          libgtest-dev libgmock-dev libicu-dev libgoogle-perftools-dev google-perftools
          unicode-data rime-data-stroke "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
  echo "install-deps: run 'make' as root, or install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# A package that apt does not know yet needs fresh package lists first.
need_update=0
for p in "${missing[@]}"; do
  if ! apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then need_update=1; fi
done
[ $need_update -eq 1 ] && apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
