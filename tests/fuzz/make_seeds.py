#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from the test corpus.

Every index file, style file and standard input of tests/corpus (and the
example index) becomes one seed per target and configuration, in the
layout that target reads: one or two leading control bytes, then the file.
Run from the top of the source tree; it rewrites tests/fuzz/<target>/.
"""
import hashlib
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
FUZZ = ROOT / "tests" / "fuzz"
MAX_SEED = 4096  # libFuzzer's default longest input

# Python's names of the five encodings, in the order the targets number them.
ENCODINGS = ["utf-8", "utf-16-le", "gb18030", "cp936", "cp950"]


# Style texts with the token and value forms that the corpus lacks.
EXTRA_STYLES = [
    r'preamble "\\begin{theindex}\n\\small\n"' '\nheadings_flag 1\n' r'delim_0 "\\quad "' '\n',
    'preamble "line one\nline two"\npostamble `raw\\text\r\n`\n',
    '% only a comment\n \t\v\f\r\u3000\u00a0\u0085\n',
    'line_max 80% wide\nindent_length -0x_10\nheadings_flag 0b101\nlethead_flag 0o17 radical_simplify_flag 017\n',
    'headings_flag 99999999999999999999 indent_length -9223372036854775808 line_max +1_000\n',
    r"""escape '\\' quote "\\\\" level '|' encap '!' actual "ab" arg_open @""" '\n',
    r'keyword "\u0041\U0001F600\x41\101" page_compositor "" arg_close `}` comment "\t"' '\n',
    '"preamble" "x" radical_simplified_flag 0 "abc"def ab"c d"\ngroup_skip',
    '\ufeffpreamble "x"\n' r"""item_0 "\a\b\f\n\r\t\v\\\"" delim_n '\'' delim_r "\'" """ '\n',
    'heading_prefix "unterminated\n',
]


# Index lines with the entry forms that the corpus lacks.
EXTRA_INDEXES = [
    "\\indexentry{alpha}{12}\n\\indexentry{beta@\\textbf{beta}|emph}{iv}\n"
    "\\indexentry{gamma!delta@Delta|(}{3}\n\\indexentry{x|)see{y}}{7}\n",
    '\\indexentry{a"!b}{1}\n\\indexentry{x\\"y}{1}\n\\indexentry{ key @ text }{2}\n'
    "\\indexentry{a{b!c}d}{5}\n\\indexentry{a|}{1}\n\\indexentry{a||b}{1}\n\\indexentry{a|!b}{1}\n",
    "% comment\n\u3000 \\indexentry {x}\n % between\n {A-4}\\indexentry{y}{IV-2} trailing\n"
    "\\indexentry{}{1}\\indexentry{!a}{c}\\indexentry{a@}{b}\\indexentry{a@b@c}{xiv}\n",
    "\ufeff\\indexentry{a}{1}\n\\indexentry{a}{ 12}\n\\indexentry{a}{}\n\\indexentry{a}{1{2}}\n"
    "\\indexentry{a}{9223372036854775807}\\indexentry{a}{9223372036854775808}\n\\indexentry{b}{3--4}\n"
    "\\indexentry{\udcff\udcfe}{007}\n\\indexentry{a!b!c!d!e}{1}\\indexentry{a!b}{2}\n\\indexentry{cut",
]


# Hostile input styles for the scanner target: indexes into its alphabet
# { } @ | \\ ! " ( ) % - space LF NUL U+FFFD 中, for arg_open, arg_close,
# actual, encap, escape, level, quote, range_open, range_close and comment,
# then a keyword (1: empty) and a page compositor (1: empty).
DEFAULT_CHARS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]
HOSTILE_STYLES = [
    DEFAULT_CHARS + [1, 0],                   # empty keyword
    DEFAULT_CHARS + [0, 1],                   # empty page compositor
    [0, 1, 5, 5, 4, 5, 6, 7, 8, 9, 0, 0],     # actual, encap and level all "!"
    [0, 1, 2, 3, 4, 5, 4, 7, 8, 9, 0, 0],     # quote and escape both "\\"
    [0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0],     # one brace opens and closes
    [0, 1, 2, 3, 4, 5, 6, 7, 7, 4, 0, 0],     # equal range marks, comment "\\"
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 1, 1],    # comment LF, empty keyword and compositor
    [5] * 10 + [1, 1],                         # every character "!"
    [14, 15, 13, 3, 4, 5, 6, 7, 8, 9, 0, 0],  # U+FFFD, 中 and NUL as syntax
]


# Whole runs: (collation, option bits -c 4 -r 8 -strict 16, style file, encoding).
RUNS = [(0, 0, 0, 0), (1, 4, 1, 0), (2, 8, 2, 0), (0, 16, 3, 1),
        (1, 0, 4, 2), (2, 4, 5, 3), (0, 8, 6, 4), (1, 16, 7, 0)]


def sources():
    """(kind, bytes) of every input file of the test corpus."""
    for text in EXTRA_STYLES:
        yield "style", text.encode("utf-8")
    for text in EXTRA_INDEXES:
        yield "index", text.encode("utf-8", "surrogateescape")
    files = list((ROOT / "examples").glob("*.idx"))
    corpus = ROOT / "tests" / "corpus"
    if corpus.is_dir():
        for case in sorted(corpus.iterdir()):
            for f in sorted(case.iterdir()):
                if f.suffix in (".idx", ".ist", ".mst") or f.name == "stdin":
                    files.append(f)
    for f in files:
        data = f.read_bytes()
        if len(data) <= MAX_SEED:
            yield ("style" if f.suffix in (".ist", ".mst") else "index"), data


def as_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


def seeds():
    """(target, bytes) pairs."""
    for kind, data in sources():
        text = as_text(data)
        for i, enc in enumerate(ENCODINGS):
            payload = text.encode(enc, "replace") if text is not None else data
            yield "decoder", bytes([i, 0x5A]) + payload
        if kind == "style":
            yield "style", b"\x17" + data
            continue
        # The scanner: the default style with and without -c, and the
        # hostile styles.
        yield "scanner", bytes([0, 0x33]) + data
        yield "scanner", bytes([1, 0x33]) + data
        for i, style in enumerate(HOSTILE_STYLES):
            yield "scanner", bytes([0x80 | (i & 1), 0x33]) + bytes(style) + data
        # A whole run: every collation, option, style and encoding.
        for sort, flags, style, enc in RUNS:
            payload = text.encode(ENCODINGS[enc], "replace") if text is not None else data
            yield "run", bytes([sort | flags | style << 5, enc]) + payload


def main():
    out = {}
    for target, data in seeds():
        out.setdefault(target, {})[hashlib.sha1(data).hexdigest()[:16]] = data
    for target, files in out.items():
        d = FUZZ / target
        shutil.rmtree(d, ignore_errors=True)
        d.mkdir(parents=True)
        for name, data in sorted(files.items()):
            (d / name).write_bytes(data)
        print(f"{target}: {len(files)} seeds")


if __name__ == "__main__":
    main()
