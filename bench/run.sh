#!/usr/bin/env bash
# The benchmarks of `make bench`, against the build directory given
# (default: build): whole runs on generated indexes against `wc -l` and
# `LC_ALL=C sort` with the targets checked, then reading and merging at
# scale and on bad input, writing, the cost of replacing an index, then the
# pathological inputs.
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")

echo "== whole runs"
python3 "$here/harness.py" "$build"

cmake --build "$build" --target read_bench output_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
echo
echo "== reading and merging raw index files"
# A million lines over 50,000 distinct entries, and a million distinct ones.
"$build/read_bench" gen "$data/typical.idx" 1000000 50000
"$build/read_bench" read "$data/typical.idx"
"$build/read_bench" gen "$data/distinct.idx" 1000000 1000000
"$build/read_bench" read "$data/distinct.idx"
# Bad input: a 10 MB line, one of short levels, 5,000 levels, and 1 GB of
# three entries, in short lines and in lines of 3 KB.
"$build/read_bench" longline 10
"$build/read_bench" wideline 10
"$build/read_bench" deep 5000
"$build/read_bench" repeat 1 4
"$build/read_bench" repeat 1 9000

echo
echo "== writing the index of a million lines, in each output encoding"
for enc in utf-8 gbk big5 utf-16; do
  echo "-- $enc"
  "$build/output_bench" "$data/typical.idx" "$enc" 3 | tail -1
done

echo
echo "== replacing an existing index"
python3 "$here/replace.py" "$build"

echo
echo "== whole runs with and without the built-in word readings"
"$here/words.sh" "$build"

if [ -f "$here/pathological.py" ]; then
  echo
  echo "== pathological inputs"
  python3 "$here/pathological.py" "$build"
fi
