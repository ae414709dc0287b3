#!/usr/bin/env python3
"""Writes a realistic raw index file of Chinese text for the benchmarks.

Usage: bench/gen_index.py LINES OUT [--seed N]

The same LINES and seed give the same file on every machine: all choices
come from random.Random(seed).random(), whose sequence Python keeps stable
across versions.

What the file looks like, as a long Chinese book would write it:
  - keys are mostly Chinese words of 1 to 4 characters, the characters drawn
    with a Zipf-like skew over GB 2312 (level 1 before level 2), and now and
    then from CJK Extension A and B;
  - 15% of the terms are Latin words, mixed keys (C语言, 3D打印), numbers
    (full-width ones too) and symbol-led keys (《诗经》, \\LaTeX, α粒子);
  - 30% of the entries have two levels and 5% three, under a parent that
    is mostly an existing term;
  - some levels have a display text (key@text), some citations an encap
    (|textbf, |textit, |see{...}, |seealso{...}), a few quoted characters;
  - 3% of the citations open an explicit range that a later line closes;
  - pages rise through the file: lower roman in the front matter, arabic in
    the body, composite pages (3-12) in one part, appendix pages (A-7) at
    the end;
  - entries are cited again and again, popular ones more often: a file of
    1,000,000 lines has about 360,000 distinct entries.
"""
import argparse
import bisect
import sys


class Chooser:
    """Every random decision, from random() alone."""

    def __init__(self, seed):
        import random
        self._random = random.Random(seed).random

    def chance(self, p):
        return self._random() < p

    def below(self, n):
        return int(self._random() * n)

    def pick(self, items):
        return items[self.below(len(items))]

    def skewed(self, n, power):
        """An index below n, small ones much more likely."""
        return int(n * self._random() ** power)

    def weighted(self, cumulative):
        return bisect.bisect_right(cumulative, self._random() * cumulative[-1])


def gb2312_level(rows):
    chars = []
    for row in rows:
        for cell in range(0xA1, 0xFF):
            try:
                chars.append(bytes([row, cell]).decode("gb2312"))
            except UnicodeDecodeError:
                pass
    return chars


class Words:
    """Makes the text of keys."""

    LATIN_SYLLABLES = ["al", "be", "co", "de", "fi", "gra", "hy", "in", "jo", "ka", "lo", "ma",
                       "ne", "or", "pi", "qu", "ro", "si", "ta", "ur", "ve", "wa", "xy", "ze",
                       "th", "st", "ion", "er", "an", "ly"]
    SYMBOLS = ["《{}》", "“{}”", "*{}", "α{}", "β-{}", "\\LaTeX {}", "#{}", "（{}）", "~{}", "$\\pi${}"]
    FULL_WIDTH_DIGITS = "０１２３４５６７８９"

    def __init__(self, rnd):
        self.rnd = rnd
        level1 = gb2312_level(range(0xB0, 0xD8))
        level2 = gb2312_level(range(0xD8, 0xF8))
        # The tables list characters by reading and by radical; shuffle each
        # level so that frequency has nothing to do with the sort order.
        self.chars = self.shuffled(level1) + self.shuffled(level2)
        weights = [1.0 / (rank + 20) for rank in range(len(self.chars))]
        self.cumulative = []
        total = 0.0
        for w in weights:
            total += w
            self.cumulative.append(total)

    def shuffled(self, items):
        items = list(items)
        for i in range(len(items) - 1, 0, -1):
            j = self.rnd.below(i + 1)
            items[i], items[j] = items[j], items[i]
        return items

    def hanzi(self):
        rnd = self.rnd
        if rnd.chance(0.012):
            return chr(0x3400 + rnd.below(0x4DB5 - 0x3400 + 1))  # Extension A
        if rnd.chance(0.004):
            return chr(0x20000 + rnd.below(0x2A6D6 - 0x20000 + 1))  # Extension B
        return self.chars[min(rnd.weighted(self.cumulative), len(self.chars) - 1)]

    def chinese(self):
        n = 1 + self.rnd.weighted([0.10, 0.62, 0.85, 1.0])
        return "".join(self.hanzi() for _ in range(n))

    def latin(self):
        rnd = self.rnd
        if rnd.chance(0.15):  # an acronym
            return "".join(chr(ord("A") + rnd.below(26)) for _ in range(2 + rnd.below(3)))
        word = "".join(rnd.pick(self.LATIN_SYLLABLES) for _ in range(1 + rnd.below(4)))
        return word.capitalize() if rnd.chance(0.3) else word

    def number(self):
        rnd = self.rnd
        digits = str(rnd.skewed(100000, 3))
        if rnd.chance(0.1):
            return "".join(self.FULL_WIDTH_DIGITS[int(d)] for d in digits)
        return digits

    def term(self):
        """The key of a level: 85% Chinese, the rest of the other kinds."""
        rnd = self.rnd
        kind = rnd.below(100)
        if kind < 85:
            return self.chinese()
        if kind < 90:
            return self.latin()
        if kind < 94:  # mixed
            if rnd.chance(0.5):
                return self.latin() + self.chinese()
            return str(1 + rnd.below(9)) + rnd.pick(["D", "G", "K", "维", "号"]) + self.chinese()
        if kind < 97:
            return self.number()
        return rnd.pick(self.SYMBOLS).format(self.chinese())


class Index:
    """The entries of the book and the lines that cite them."""

    NEW_ENTRY = 0.35  # the share of citations that make a new entry

    def __init__(self, rnd, lines):
        self.rnd = rnd
        self.words = Words(rnd)
        self.lines = lines
        self.entries = []  # the first argument of each entry, without encap
        self.tops = []  # the written levels of one-level entries, as parents
        self.popular = []  # a tenth of the entries, cited far more often
        self.pages = max(30, lines // 25)

    def level(self):
        """One level as written, with its display text now and then."""
        rnd = self.rnd
        key = self.words.term()
        if rnd.chance(0.002):
            key += rnd.pick(['"!', '"@', '"|', '""'])  # a quoted syntax character
        if rnd.chance(0.08):
            return key + "@" + rnd.pick(["\\textbf{", "\\emph{", "\\texttt{"]) + key + "}"
        return key

    def new_entry(self):
        rnd = self.rnd
        shape = rnd.below(100)
        if shape < 65 or not self.tops:
            written = self.level()
            self.tops.append(written)
        else:
            if rnd.chance(0.75):
                parent = self.tops[rnd.skewed(len(self.tops), 2)]
            else:
                parent = self.level()
                self.tops.append(parent)
            written = parent + "!" + self.level()
            if shape >= 95:
                written += "!" + self.level()
        self.entries.append(written)
        return written

    def cited_entry(self):
        """A new entry now and then; else an entry under discussion (one of
        the last few made), a popular one, or any."""
        rnd = self.rnd
        if not self.entries or rnd.chance(self.NEW_ENTRY):
            written = self.new_entry()
            if rnd.chance(0.1):
                self.popular.append(written)
            return written
        kind = rnd.below(10)
        if kind < 3:
            return self.entries[-1 - rnd.below(min(200, len(self.entries)))]
        if kind < 7 and self.popular:
            return self.popular[rnd.below(len(self.popular))]
        return self.entries[rnd.below(len(self.entries))]

    def page(self, at):
        """The page text at line `at`: front matter, body, one part with
        composite pages, the appendices. Pages never go back."""
        place = at / self.lines
        if place < 0.015:
            return roman(1 + int(place / 0.015 * 40))
        if 0.60 <= place < 0.65:
            part, page = self.within(place, 0.60, 0.65, 8)
            return "%d-%d" % (part, page)
        if place >= 0.94:
            part, page = self.within(place, 0.94, 1.0, 6)
            return "%s-%d" % ("ABEFGH"[part - 1], page)
        return str(1 + int(place * self.pages))

    def within(self, place, start, end, parts):
        """The part and the page in it, both from 1, at `place` in a stretch
        of the book split into equal parts."""
        spot = (place - start) / (end - start) * parts
        part = int(spot)
        pages = max(1, int(self.pages * (end - start) / parts))
        return 1 + part, 1 + int((spot - part) * pages)

    def encap(self):
        rnd = self.rnd
        kind = rnd.below(1000)
        if kind < 40:
            return "|textbf"
        if kind < 60:
            return "|textit"
        if kind < 70:
            return "|see{%s}" % self.words.term()
        if kind < 75:
            return "|seealso{%s}" % self.words.term()
        return ""

    def write(self, out):
        rnd = self.rnd
        closing = {}  # line number -> the first argument of the range it closes
        for at in range(self.lines):
            arg = closing.pop(at, None)
            if arg is not None:
                out.write("\\indexentry{%s|)}{%s}\n" % (arg, self.page(at)))
                continue
            arg = self.cited_entry()
            close = at + 5 + rnd.below(200)
            while close in closing:
                close += 1
            if rnd.chance(0.03) and close < self.lines:
                closing[close] = arg
                out.write("\\indexentry{%s|(}{%s}\n" % (arg, self.page(at)))
                continue
            out.write("\\indexentry{%s%s}{%s}\n" % (arg, self.encap(), self.page(at)))


def roman(n):
    out = ""
    for value, symbol in [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"),
                          (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")]:
        while n >= value:
            out += symbol
            n -= value
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("lines", type=int)
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=8)
    args = parser.parse_args()
    index = Index(Chooser(args.seed), args.lines)
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        index.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
