#!/usr/bin/env python3
"""Prints the text of the index pages of a typeset book, one typeset line per
output line.

  indextext.py BOOK.pdf            the index text
  indextext.py --first BOOK.pdf    the number of the first index page

The index begins on the first page whose first line is the index title. The
lines come from pdftotext's word boxes, each page read left column first,
because pdftotext's own reading order jumps between the columns of a
two-column index. Words that touch are joined, others get one space between
them, so the text does not depend on pdftotext's spacing guesses. Each line
starts with one space per 10 pt of indentation from its column's left edge:
a sub-entry (20 pt) and a sub-sub-entry (30 pt) stay apart from a top-level
entry, and a centred group heading stands out.
"""

import re
import subprocess
import sys
import xml.etree.ElementTree as ET

TITLE = '索引'
NS = '{http://www.w3.org/1999/xhtml}'
# Words closer than this (in pt) belong together: the pieces of the LaTeX logo
# overlap, while an interword space is about 2.5 pt.
JOIN_GAP = 1.0


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def page_count(pdf):
    return int(re.search(r'^Pages:\s+(\d+)', run('pdfinfo', pdf), re.M).group(1))


def page_lines(pdf, page):
    """[(x, y, text)] of one page, in no particular order, and the page width."""
    root = ET.fromstring(run('pdftotext', '-bbox-layout', '-f', str(page), '-l', str(page), pdf, '-'))
    page_el = root.find(f'.//{NS}page')
    out = []
    for line in root.iter(f'{NS}line'):
        text, right = '', None
        for word in line.iter(f'{NS}word'):
            x0, x1 = float(word.get('xMin')), float(word.get('xMax'))
            if right is not None and x0 > right + JOIN_GAP:
                text += ' '
            text += word.text or ''
            right = x1
        if text:
            out.append((float(line.get('xMin')), float(line.get('yMin')), text))
    return out, float(page_el.get('width'))


def first_index_page(pdf):
    for page in range(1, page_count(pdf) + 1):
        lines, _ = page_lines(pdf, page)
        if lines and min(lines, key=lambda l: l[1])[2] == TITLE:
            return page
    sys.exit(f'{pdf}: no page begins with the index title {TITLE}')


def index_text(pdf):
    columns = ([], [])
    for page in range(first_index_page(pdf), page_count(pdf) + 1):
        lines, width = page_lines(pdf, page)
        for x, y, text in lines:
            columns[x >= width / 2].append((page, x, y, text))
    out = []
    for column in columns:
        if not column:
            continue
        left = min(x for _, x, _, _ in column)
        for page, x, y, text in sorted(column, key=lambda l: (l[0], l[2])):
            out.append((page, column is columns[1], y, ' ' * round((x - left) / 10) + text))
    return [text for *_, text in sorted(out)]


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == '--first':
        print(first_index_page(args[1]))
    elif len(args) == 1:
        print('\n'.join(index_text(args[0])))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
