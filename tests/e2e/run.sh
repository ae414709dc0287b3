#!/usr/bin/env bash
# A real LaTeX round trip: examples/book.tex through xelatex, hanzisorter and
# xelatex again, in every collation, and the typeset index compared with the
# text it must show. Then style files found through kpsewhich, and the install.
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

for tool in xelatex kpsewhich pdftotext pdftoppm pdfinfo groff preconv python3; do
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

# ---------------------------------------------------------- 3. install, man page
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
