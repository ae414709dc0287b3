#!/usr/bin/env bash
# Runs the benchmarks against the build directory given (default: build).
set -euo pipefail
build=${1:-build}
cmake --build "$build" --target read_bench -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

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
