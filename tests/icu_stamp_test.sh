#!/usr/bin/env bash
# The ICU of a build folder, once built, is not built again when the same
# folder is used from a checkout at another path: the stamp of the build
# is copied to a fresh folder, and scripts/build-icu.sh, copied to another
# checkout, must find it current and do nothing. Any step past that check
# would fetch the source with apt-get, which is made to fail here.
# Usage: icu_stamp_test.sh SOURCE_DIR ICU_PREFIX (BUILD/icu/HOST/prefix)
set -euo pipefail
src=$1 prefix=$2
host_dir=$(dirname "$prefix")
host=$(basename "$host_dir")
if [ ! -f "$host_dir/built" ]; then
  echo "skipped: no ICU built by scripts/build-icu.sh in $host_dir"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
checkout=$tmp/another/checkout
mkdir -p "$checkout/scripts" "$checkout/cmake" "$tmp/build/icu/$host" "$tmp/bin"
cp "$src/scripts/build-icu.sh" "$checkout/scripts/"
cp "$src/cmake/icu-data.txt" "$checkout/cmake/"
cp "$host_dir/built" "$tmp/build/icu/$host/built"
printf '#!/bin/sh\necho "apt-get called: the stamp was not taken as current" >&2\nexit 1\n' >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/apt-get"
if ! out=$(PATH="$tmp/bin:$PATH" "$checkout/scripts/build-icu.sh" "$tmp/build" "$host" 1 2>&1); then
  echo "build-icu.sh did not take the stamp as current:"
  echo "$out"
  exit 1
fi
if [ -n "$out" ]; then
  echo "build-icu.sh did more than check the stamp:"
  echo "$out"
  exit 1
fi
echo "ok: the stamp of $host_dir is current from $checkout"
