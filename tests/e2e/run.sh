#!/usr/bin/env bash
# A real LaTeX round trip: examples/book.tex through xelatex, hanzisorter and
# xelatex again, in the pinyin, stroke and radical collations, and the typeset
# index compared with the text it must show. Then style files found through
# kpsewhich, a small traditional-character index in zhuyin order, and the
# install.
#
#   tests/e2e/run.sh BUILD_DIR      (make e2e installs what it needs first)
#
# Everything is written to BUILD_DIR/e2e, the index pages as PNG too.
#
# tests/e2e/expected/NAME.ind is the index that the book's \index commands
# must give, written by hand; NAME.txt is that index typeset in place of
# book.ind and read back with indextext.py. Both are compared: the text shows
# what a reader sees, the .ind also what pdftotext cannot (bold page numbers).
# After a change to the book, write the new index by hand again and typeset
# it; never copy it from a run of the program.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: tests/e2e/run.sh BUILD_DIR}" && pwd)
bin=$build/hanzisorter
work=$build/e2e
expected=$src/tests/e2e/expected
indextext=(python3 "$src/tests/e2e/indextext.py")

for tool in xelatex kpsewhich pdftotext pdftoppm pdfinfo pdffonts groff preconv python3; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing; 'make e2e' installs it" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "e2e: no program at $bin; build it first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work"

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# xelatex NAME: one pass over book.tex; the PDF is kept as NAME.pdf.
xelatex_pass() {
  if ! xelatex -interaction=nonstopmode -halt-on-error book.tex >"xelatex-$1.log" 2>&1; then
    tail -n 30 "xelatex-$1.log"
    echo "e2e: xelatex failed, see $work/xelatex-$1.log" >&2
    exit 1
  fi
  cp book.pdf "$1.pdf"
}

# check_index NAME: the typeset index of NAME.pdf against expected/NAME.txt,
# and its first page as PNG for a person to look at.
check_index() {
  if grep -q 'Missing character' "xelatex-$1.log"; then
    grep 'Missing character' "xelatex-$1.log" | sort -u
    fail "the fonts lack characters of the book or its index, $1"
  fi
  "${indextext[@]}" "$1.pdf" >"$1.txt"
  if diff -u "$expected/$1.txt" "$1.txt" >"$1.diff"; then
    pass "typeset index, $1"
  else
    cat "$1.diff"
    fail "typeset index, $1 (expected $expected/$1.txt, got $work/$1.txt)"
  fi
  local first
  first=$("${indextext[@]}" --first "$1.pdf")
  pdftoppm -png -r 80 -f "$first" -l "$first" -singlefile "$1.pdf" "index-$1"
}

# sort_run NAME ARGS...: hanzisorter on book.idx, which must read every
# entry; its log is NAME.ilg and its index is kept as NAME.ind.
sort_run() {
  local name=$1
  shift
  local status=0
  "$bin" "$@" -t "$name.ilg" book.idx 2>"$name.stderr" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$name.stderr"
    fail "hanzisorter $* exited with $status"
    return 1
  fi
  if ! grep -qxF "接受 $entries 项，拒绝 0 项。" "$name.ilg"; then
    cat "$name.ilg"
    fail "hanzisorter $* did not accept all $entries entries"
    return 1
  fi
  cp book.ind "$name.ind"
}

# ---------------------------------------------------------------- 1. the book
cp "$src/examples/book.tex" .
xelatex_pass first
entries=$(grep -c '^\\indexentry' book.idx)
echo "e2e: book.idx has $entries entries"

# -c: entries written from macro arguments end in spaces (\LaTeX  ).
for sort in pinyin bihua bushou; do
  if sort_run "$sort" -c -z "$sort" -s "$src/examples/zh-headings.ist"; then
    if diff -u "$expected/$sort.ind" "$sort.ind"; then
      pass "written index, $sort"
    else
      fail "written index, $sort (expected $expected/$sort.ind, got $work/$sort.ind)"
    fi
    xelatex_pass "$sort"
    check_index "$sort"
  fi
done

# ------------------------------------------------ 2. style files via kpsewhich
# Neither style is in the working folder, so only kpsewhich can find them.
mkdir ist tex
cp "$src/examples/compact.ist" ist/e2e-compact.ist
cp "$src/examples/bihua-bushou.ist" tex/e2e-strokes.mst

# A name without extension gets .ist, which kpsewhich looks for along INDEXSTYLE.
if INDEXSTYLE="$work/ist:" sort_run compact -c -s e2e-compact; then
  if grep -qxF '正在读取格式文件 e2e-compact……' compact.ilg &&
     grep -qxF '\begin{theindex}\small' compact.ind &&
     grep -qxF '  \item 中文\quad 3' compact.ind; then
    pass "style found along INDEXSTYLE"
  else
    fail "style found along INDEXSTYLE did not take effect (see $work/compact.ind)"
  fi
  xelatex_pass compact
  first=$("${indextext[@]}" --first compact.pdf)
  pdftoppm -png -r 80 -f "$first" -l "$first" -singlefile compact.pdf index-compact
fi

status=0
env -u INDEXSTYLE "$bin" -q -c -s e2e-compact -t missing.ilg book.idx 2>missing.stderr || status=$?
if [ "$status" -eq 1 ] && grep -qF '找不到格式文件。' missing.ilg; then
  pass "style missing from every kpsewhich path is a fatal error"
else
  fail "a style that kpsewhich cannot find: status $status, log: $(cat missing.ilg)"
fi

# Any other extension is kept; kpsewhich looks for such files along TEXINPUTS.
if TEXINPUTS="$work/tex:" sort_run strokes -c -z bihua -s e2e-strokes.mst; then
  if grep -qxF '{\bfseries\hfil 【4 画】\hfil}\nopagebreak' strokes.ind &&
     grep -qxF '{\bfseries\hfil 符号\hfil}\nopagebreak' strokes.ind; then
    pass "style found along TEXINPUTS"
  else
    fail "style found along TEXINPUTS did not take effect (see $work/strokes.ind)"
  fi
fi

# ------------------------------ 3. a traditional-character index, zhuyin order
# tests/e2e/zhuyin.tex, its index in zhuyin order with the traditional
# headings of examples/traditional-headings.ist: the written index against
# expected/zhuyin.ind (written by hand), and in the PDF every heading, ㄅ to
# ㄩ, in order, each glyph there (no missing character, every font embedded).
mkdir zhuyin
(
  cd zhuyin
  cp "$src/tests/e2e/zhuyin.tex" .
  run_tex() { xelatex -interaction=nonstopmode -halt-on-error zhuyin.tex >"xelatex-$1.log" 2>&1; }
  if ! run_tex first; then
    tail -n 30 xelatex-first.log
    echo "e2e: xelatex failed, see $work/zhuyin/xelatex-first.log" >&2
    exit 1
  fi
  "$bin" -q -z zhuyin -s "$src/examples/traditional-headings.ist" zhuyin.idx || exit 1
  run_tex index || { tail -n 30 xelatex-index.log; exit 1; }
) || fail "typesetting the zhuyin index (see $work/zhuyin)"
if [ -f zhuyin/zhuyin.pdf ]; then
  if diff -u "$expected/zhuyin.ind" zhuyin/zhuyin.ind; then
    pass "written index, zhuyin"
  else
    fail "written index, zhuyin (expected $expected/zhuyin.ind, got $work/zhuyin/zhuyin.ind)"
  fi
  # The headings, each a line of its own, in the order of the written index.
  want=$(sed -n 's/^{\\bfseries\\hfil \(.*\)\\hfil}\\nopagebreak$/\1/p' "$expected/zhuyin.ind")
  got=$("${indextext[@]}" zhuyin/zhuyin.pdf | sed 's/^ *//' | grep -Fx -f <(printf '%s\n' $want) || true)
  if [ -n "$want" ] && [ "$want" = "$got" ]; then
    pass "zhuyin headings in the PDF: $(echo $got)"
  else
    fail "zhuyin headings in the PDF: want $(echo $want), got $(echo $got)"
  fi
  if grep -q 'Missing character' zhuyin/zhuyin.log; then
    grep 'Missing character' zhuyin/zhuyin.log | sort -u
    fail "the font lacks characters of the zhuyin index"
  elif pdffonts zhuyin/zhuyin.pdf | awk 'NR > 2 && $(NF - 4) != "yes" { bad = 1 } END { exit bad }'; then
    pass "zhuyin index: every glyph in the font, every font embedded"
  else
    pdffonts zhuyin/zhuyin.pdf
    fail "zhuyin index: a font is not embedded"
  fi
  first=$("${indextext[@]}" --first zhuyin/zhuyin.pdf)
  pdftoppm -png -r 80 -f "$first" -l "$first" -singlefile zhuyin/zhuyin.pdf index-zhuyin
fi

# ---------------------------------------------------------- 4. install, man page
root=$work/root
if make -s -C "$src" install BUILD="$build" PREFIX=/usr DESTDIR="$root" >install.log 2>&1 &&
   [ -x "$root/usr/bin/hanzisorter" ] && [ -f "$root/usr/share/man/man1/hanzisorter.1" ]; then
  pass "make install with PREFIX and DESTDIR"
else
  cat install.log
  fail "make install did not put the program and the man page under $root/usr"
fi

# groff -ww reports every questionable request; a clean page prints nothing.
if groff_out=$(preconv -e UTF-8 "$src/man/hanzisorter.1" | groff -man -Tutf8 -ww -z 2>&1) && [ -z "$groff_out" ]; then
  pass "man page formats without warnings"
else
  echo "$groff_out"
  fail "man page has groff warnings"
fi

echo "e2e: the first index pages are $work/index-*.png"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
