#!/usr/bin/env bash
# The first half of a profile-guided build: builds an instrumented
# hanzisorter in BUILD/pgo, runs it on a generated index in each collation,
# and leaves the profiles in DATA for the main build to compile with.
# Trains again only when the instrumented program has changed.
# ICU_ROOT is the ICU the program links (scripts/build-icu.sh), the system's
# when not given.
# Usage: scripts/pgo-train.sh BUILD DATA JOBS [ICU_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 data=$2 jobs=$3 icu=${4:-}
gen=$build/pgo
cmake -S . -B "$gen" -DCMAKE_BUILD_TYPE=Release -DHANZISORTER_PROFILE_GENERATE="$data" \
  -DHANZISORTER_ICU_ROOT="$icu" >/dev/null
cmake --build "$gen" -j "$jobs" --target hanzisorter >/dev/null
stamp=$data/trained
if [ -f "$stamp" ] && [ "$stamp" -nt "$gen/hanzisorter" ]; then exit 0; fi

# An index of the benchmark's kind, but not the benchmark's own file.
idx=$gen/train.idx
[ -f "$idx" ] || python3 bench/gen_index.py 100000 "$idx" --seed 7 >/dev/null
rm -rf "$data"
mkdir -p "$data"
for args in "-z pinyin" "-z stroke" "-z radical" "-z zhuyin" "-w" "-c -r"; do
  # shellcheck disable=SC2086  # the options are meant to split
  "$gen/hanzisorter" -q $args -o "$gen/train.ind" -t "$gen/train.ilg" "$idx"
done
touch "$stamp"
