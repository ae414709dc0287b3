#!/usr/bin/env python3
"""Pathological inputs: each is generated into a temporary directory, run
through the built program, and checked for its exit status and for a
property of the written index and the log. Prints one table row per case
with the wall time and the peak resident memory of the run.

Usage: bench/pathological.py [BUILD_DIR]   (default: build)
Exit status 1 when any case fails its check.
"""
import os
import re
import subprocess
import sys
import tempfile

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
PROGRAM = os.path.abspath(os.path.join(BUILD, "hanzisorter"))

PREAMBLE = b"\\begin{theindex}\n"
POSTAMBLE = b"\n\n\\end{theindex}\n"
EMPTY_INDEX = PREAMBLE + POSTAMBLE


def entry(key, page):
    return b"\\indexentry{" + key + b"}{" + page + b"}\n"


def run(args, cwd):
    """Runs the program under GNU time (which measures the program alone,
    not this script's memory); returns (status, seconds, peak MB)."""
    times = os.path.join(cwd, "time")
    with open(os.devnull, "rb") as null_in, open(os.path.join(cwd, "stderr"), "wb") as err:
        status = subprocess.call(["/usr/bin/time", "-o", times, "-f", "%e %M", PROGRAM] + args,
                                 cwd=cwd, stdin=null_in, stdout=subprocess.DEVNULL, stderr=err)
    with open(times) as f:
        seconds, kilobytes = f.read().split()[-2:]
    return status, float(seconds), int(kilobytes) / 1024


def read(cwd, name):
    path = os.path.join(cwd, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------------------
# The cases. Each returns (input files, extra arguments, check); the check
# gets the written index and the log and returns an error text or None.

def accepted_rejected(log):
    m = re.findall(r"接受 (\d+) 项，拒绝 (\d+) 项。".encode(), log)
    return [(int(a), int(r)) for a, r in m]


def one_distinct_entry():
    line = entry(b"alpha", b"1")
    n = 100 * 1000 * 1000 // len(line)

    def check(ind, log):
        if ind != PREAMBLE + b"\n  \\item alpha, 1" + POSTAMBLE:
            return "index is not the one item with its one page"
        if accepted_rejected(log) != [(n, 0)] or "合并后共 1 项。".encode() not in log:
            return "log does not count %d readings merged into 1 entry" % n
        return None
    return {"in.idx": line * n}, [], check


def million_distinct_entries():
    n = 1000 * 1000
    data = b"".join(entry(b"e%07d" % i, b"%d" % (i % 997 + 1)) for i in range(n))

    def check(ind, log):
        items = ind.count(b"\\item ")
        if items != n:
            return "%d items instead of %d" % (items, n)
        if accepted_rejected(log) != [(n, 0)]:
            return "wrong counts in the log"
        return None
    return {"in.idx": data}, [], check


def hundred_thousand_pages():
    n = 100 * 1000
    # Every page once, in a shuffled order, and every tenth twice.
    pages = [(i * 7919) % n + 1 for i in range(n)] + list(range(1, n + 1, 10))
    data = b"".join(entry(b"alpha", b"%d" % p) for p in pages)

    def check(ind, log):
        if ind != PREAMBLE + b"\n  \\item alpha, 1--%d" % n + POSTAMBLE:
            return "pages are not joined into one range"
        return None
    return {"in.idx": data}, [], check


def ten_megabyte_line():
    key = b"k" * (10 * 1000 * 1000)
    # One entry with a 10 MB key on a line of its own, then a 10 MB line of
    # text that is no entry, then a last entry.
    data = entry(key, b"1") + b"x" * (10 * 1000 * 1000) + b"\n" + entry(b"after", b"2")

    def check(ind, log):
        if ind.count(key) != 1 or b"\\item after, 2" not in ind:
            return "the long entry or the entry after the long line is missing"
        if accepted_rejected(log) != [(2, 1)]:
            return "the long line is not one rejected entry"
        return None
    return {"in.idx": data}, [], check


def five_thousand_levels():
    depth = 5000
    data = entry(b"!".join(b"l%d" % i for i in range(depth)), b"1")

    def check(ind, log):
        too_deep = log.count("层次数过深，忽略此项".encode())
        if too_deep != depth - 3:
            return "%d too-deep lines instead of %d" % (too_deep, depth - 3)
        if b"\\subsubitem l2, 1" in ind or b"\\subsubitem l2" not in ind:
            return "the three written levels are wrong"
        if "合并后共 %d 项。".encode() % depth not in log:
            return "the ancestors are not all entries"
        return None
    return {"in.idx": data}, [], check


def deep_braces():
    depth = 100 * 1000
    key = b"{" * depth + b"x" + b"}" * depth

    def check(ind, log):
        if ind.count(key) != 1:
            return "the nested key is not one item"
        if b"\\item after, 3" not in ind:
            return "the entry after the unclosed braces is lost"
        if accepted_rejected(log) != [(1, 1), (1, 0)] or "in.idx:2: 索引项语法错误".encode() not in log:
            return "the unclosed entry is not rejected at its line"
        return None
    # The unclosed braces run to the end of their file (no line starts
    # another entry), and `after` stands in a second file.
    return {"in.idx": entry(key, b"1") + entry(b"{" * depth, b"2"),
            "b.idx": entry(b"after", b"3")}, ["in.idx", "b.idx"], check


def unclosed_entries():
    n = 200 * 1000
    # Every line opens an argument that never closes: each entry is broken
    # by the next line, which starts another.
    data = b"\\indexentry{a\n" * n

    def check(ind, log):
        if ind != EMPTY_INDEX:
            return "the index is not empty"
        if accepted_rejected(log) != [(0, n)]:
            return "not every line rejected"
        if log.count("索引项语法错误".encode()) != n or ("in.idx:%d: " % n).encode() not in log:
            return "the rejected lines are not each reported at their line"
        return None
    return {"in.idx": data}, [], check


def style_token(size):
    # The token is the file's first, so nothing before it counts against the
    # limit: a key of `size` bytes with a value, then a pair that is read only
    # when the long key was.
    def case():
        style = b"k" * size + b' "v"\npreamble "ok\\n"\n'

        def check(ind, log):
            ignored = "忽略未知格式 ".encode() + b"k" * size in log
            if size <= 65536:
                if not ignored or not ind.startswith(b"ok\n"):
                    return "the longest token is not read whole"
                return None
            if ignored or not ind.startswith(PREAMBLE):
                return "reading goes on after the overlong token"
            return None
        return {"in.idx": entry(b"a", b"1"), "s.ist": style}, ["-s", "s.ist"], check
    return case


# One line of each encoding in which no byte decodes, and the number of
# such lines. In GBK and Big5 nearly every byte pair is a character, so
# their lines are one lead byte each, cut short by the line feed.
UNDECODABLE = {
    "utf-8": (b"\xff\xfe\x80\xc0" * 25 + b"\n", 100 * 1000),
    "utf-16": (b"\x00\xdc" * 50 + b"\x00\xd8" + b"\n\x00", 100 * 1000),  # lone trails, a lone lead
    "gb18030": (b"\xff\x80" * 50 + b"\n", 100 * 1000),
    "gbk": (b"\x81\n", 1000 * 1000),
    "big5": (b"\x81\n", 1000 * 1000),
}


CODECS = {"utf-8": "utf-8", "utf-16": "utf-16-le", "gb18030": "gb18030", "gbk": "gbk", "big5": "big5"}


def undecodable(encoding):
    def case():
        line, lines = UNDECODABLE[encoding]

        def check(ind, log):
            if ind != EMPTY_INDEX.decode().encode(CODECS[encoding]):
                return "the index is not empty"
            counts = accepted_rejected(log)
            if counts != [(0, lines)]:
                return "counts %s instead of 0 accepted, %d rejected" % (counts, lines)
            return None
        return {"in.idx": line * lines}, ["-enc", encoding], check
    return case


CASES = [
    ("100 MB index of one distinct entry", one_distinct_entry),
    ("a million distinct entries", million_distinct_entries),
    ("one entry on 100,000 pages", hundred_thousand_pages),
    ("a line of 10 MB", ten_megabyte_line),
    ("an entry of 5,000 levels", five_thousand_levels),
    ("braces nested 100,000 deep", deep_braces),
    ("200,000 unclosed entries", unclosed_entries),
    ("style token of 65,536 bytes", style_token(65536)),
    ("style token of 65,537 bytes", style_token(65537)),
] + [("only undecodable bytes, %s" % e, undecodable(e)) for e in UNDECODABLE]


def main():
    if not os.access(PROGRAM, os.X_OK):
        sys.exit("pathological: no program at %s (build it first)" % PROGRAM)
    failures = 0
    print("%-36s %10s %9s %9s  %s" % ("case", "input MB", "seconds", "peak MB", "result"))
    for name, make in CASES:
        files, args, check = make()
        with tempfile.TemporaryDirectory(prefix="hzs-patho-") as cwd:
            for fname, data in files.items():
                with open(os.path.join(cwd, fname), "wb") as f:
                    f.write(data)
            inputs = [] if any(a == "in.idx" for a in args) else ["in.idx"]
            status, seconds, peak = run(["-o", "out.ind", "-t", "out.ilg"] + args + inputs, cwd)
            ind = read(cwd, "out.ind")
            log = read(cwd, "out.ilg") or b""
            if status != 0:
                problem = "exit status %d: %s" % (status, (read(cwd, "stderr") or b"")[-200:])
            elif ind is None:
                problem = "no index written"
            else:
                problem = check(ind, log)
        size = sum(len(d) for d in files.values()) / 1e6
        failures += problem is not None
        print("%-36s %10.1f %9.2f %9.1f  %s" % (name, size, seconds, peak, problem or "ok"),
              flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
