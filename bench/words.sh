#!/usr/bin/env bash
# Whole runs of a million-line index with and without the built-in word
# readings (-w), against the build directory given (default: build), each
# figure the best of three runs; then the segmentation alone on keys of up
# to 4,000 characters.
set -euo pipefail
build=${1:-build}
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" --target hanzisorter read_bench segment_bench -j "$jobs" >/dev/null
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

best_ms() {
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

compare() {
  local name=$1 idx=$2
  local plain words
  plain=$(best_ms "$build/hanzisorter" -q -o "$data/plain.ind" -t "$data/plain.ilg" "$idx")
  words=$(best_ms "$build/hanzisorter" -w -q -o "$data/words.ind" -t "$data/words.ilg" "$idx")
  local changed=$(( $(cmp -l "$data/plain.ind" "$data/words.ind" 2>/dev/null | wc -l) > 0 ))
  printf '%-10s without -w %6d ms   with -w %6d ms   ratio %s   output changed: %s\n' "$name" "$plain" "$words" \
    "$(awk -v a="$words" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')" "$([ "$changed" = 1 ] && echo yes || echo no)"
}

echo "== word readings (-w): whole runs, a million lines"
# The generated indexes of the read benchmark: random characters, which
# seldom form a word.
"$build/read_bench" gen "$data/typical.idx" 1000000 50000
"$build/read_bench" gen "$data/distinct.idx" 1000000 1000000
compare typical "$data/typical.idx"
compare distinct "$data/distinct.idx"
# Keys made of the built-in words themselves, one to three of them with a
# random character around, so that nearly every key is read through words.
python3 - "$src/src/cjk/words_data.cpp" "$data/words.idx" <<'EOF'
import random, re, sys
words = re.findall(r'u8"(\S+) ', open(sys.argv[1], encoding='utf-8').read())
rng = random.Random(20240601)
with open(sys.argv[2], 'w', encoding='utf-8') as out:
    for i in range(1000000):
        key = ''.join(rng.choice(words) + chr(0x4E00 + rng.randrange(3000)) * rng.randrange(2)
                      for _ in range(1 + rng.randrange(3)))
        if rng.randrange(3) == 0:
            key = rng.choice(words) + '!' + key
        out.write(f'\\indexentry{{{key}}}{{{1 + rng.randrange(900)}}}\n')
EOF
compare words "$data/words.idx"

echo
echo "== segmentation through the built-in words: time per character by key length"
"$build/segment_bench"
