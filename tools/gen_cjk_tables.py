#!/usr/bin/env python3
"""Generates the Chinese character tables of hanzisorter from installed Debian
package files:

  unicode-data      /usr/share/unicode/Unihan_Readings.txt.bz2     kMandarin
                    /usr/share/unicode/Unihan_IRGSources.txt.bz2   kRSUnicode, kTotalStrokes
                    /usr/share/unicode/CJKRadicals.txt             the 214 radicals
                    /usr/share/unicode/Blocks.txt                  block names for the report
  rime-data-stroke  /usr/share/rime-data/stroke.dict.yaml          five-stroke codes

Usage:
  python3 tools/gen_cjk_tables.py --out src/cjk     write src/cjk/tables_data.cpp
  python3 tools/gen_cjk_tables.py --check src/cjk   regenerate into a temporary folder
                                                    and compare byte for byte

--check exits with 77 (skipped), saying why, when the installed sources are
not the versions that src/cjk/tables_data.cpp records.

Both print the counts per table and block. The output is deterministic: it
depends only on the source files. The layout it writes is described in
src/cjk/tables_data.h.
"""

import argparse
import bisect
import bz2
import collections
import os
import subprocess
import sys
import tempfile

OUTPUT_NAME = 'tables_data.cpp'
COMMAND = 'python3 tools/gen_cjk_tables.py --out src/cjk'

MAX_RADICAL = 214
# The largest stroke count in the data (U+3106C).
MAX_STROKE = 84

# Keep in step with src/cjk/tables_data.h.
PAGE_BITS = 8
PAGE_SIZE = 1 << PAGE_BITS
CODE_POINTS = 0x110000
RECORD_SIZE = 12

# U+3007 is not in Unihan; the stroke dictionary has it.
SUPPLEMENT_CP = 0x3007
SUPPLEMENT_READING = 'ling2'
SUPPLEMENT_RADICAL = (5, 0)

STROKE_KINDS = {'h': 1, 's': 2, 'p': 3, 'n': 4, 'z': 5, '6': 6}
# The line where the dictionary's supplementary table begins.
SUPPLEMENT_START = '〇'

# Pinyin letters with tone marks: the plain letter and the tone.
TONE_MARKS = {
    'ā': ('a', 1), 'á': ('a', 2), 'ǎ': ('a', 3), 'à': ('a', 4),
    'ē': ('e', 1), 'é': ('e', 2), 'ě': ('e', 3), 'è': ('e', 4),
    'ī': ('i', 1), 'í': ('i', 2), 'ǐ': ('i', 3), 'ì': ('i', 4),
    'ō': ('o', 1), 'ó': ('o', 2), 'ǒ': ('o', 3), 'ò': ('o', 4),
    'ū': ('u', 1), 'ú': ('u', 2), 'ǔ': ('u', 3), 'ù': ('u', 4),
    'ǖ': ('v', 1), 'ǘ': ('v', 2), 'ǚ': ('v', 3), 'ǜ': ('v', 4),
    'ü': ('v', None),
    'ń': ('n', 2), 'ň': ('n', 3), 'ǹ': ('n', 4),
}
# 呣 keeps its accented letter: the one reading that is not plain ASCII.
KEPT_READINGS = {'ḿ': 'ḿ5'}


class SourceError(Exception):
    pass


# ---------------------------------------------------------------- sources

def read_unihan(path, wanted):
    """Returns ({field: {code point: first value}}, provenance line)."""
    values = {field: {} for field in wanted}
    with bz2.open(path, 'rt', encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cp, field, value = line.split('\t')
            if field in values:
                values[field][int(cp[2:], 16)] = value.split(' ')[0]
    return values, unihan_provenance(path)


def unihan_provenance(path):
    """A Unihan file's provenance line: its name and the date of its header."""
    date = ''
    with bz2.open(path, 'rt', encoding='utf-8') as f:
        for line in f:
            if line.startswith('# Date:'):
                date = line.rstrip('\n')[2:]
                break
            if line.strip() and not line.startswith('#'):
                break
    return f'{os.path.basename(path)} ({date})'


def read_stroke_dict(path):
    """Returns the main and the supplementary table ({code point: [codes]})
    and a provenance line."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    if '...' not in lines:
        raise SourceError(f'{path}: no end of the YAML header')
    version = stroke_dict_version(lines[:lines.index('...')])
    main, supplement = {}, {}
    table = main
    for number, line in enumerate(lines[lines.index('...') + 1:], lines.index('...') + 2):
        if not line or line.startswith('#'):
            continue
        fields = line.split('\t')
        if len(fields) != 2 or len(fields[0]) != 1 or not fields[1]:
            raise SourceError(f'{path}:{number}: not a character, a tab and a code: {line!r}')
        char, code = fields
        if char == SUPPLEMENT_START:
            table = supplement
        if any(c not in STROKE_KINDS for c in code):
            raise SourceError(f'{path}:{number}: unknown stroke letter in {code!r}')
        table.setdefault(ord(char), []).append(bytes(STROKE_KINDS[c] for c in code))
    if not supplement:
        raise SourceError(f'{path}: no supplementary table (no line of {SUPPLEMENT_START})')
    return main, supplement, f'{os.path.basename(path)} (version {version})'


def stroke_dict_version(header):
    return next((l.split(':', 1)[1].strip().strip('"') for l in header
                 if l.startswith('version:')), '?')


def stroke_dict_provenance(path):
    """The stroke dictionary's provenance line, from its YAML header alone."""
    header = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.rstrip('\n') == '...':
                break
            header.append(line.rstrip('\n'))
    return f'{os.path.basename(path)} (version {stroke_dict_version(header)})'


def read_radicals(path):
    """Returns [(origin, simplified)] indexed by radical number, entry 0 empty."""
    radicals = [[0, 0] for _ in range(MAX_RADICAL + 1)]
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if not line:
                continue
            number, _, ideograph = (x.strip() for x in line.split(';'))
            simplified = number.endswith("'")
            n = int(number.rstrip("'"))
            if not 1 <= n <= MAX_RADICAL:
                raise SourceError(f'{path}: radical number {number} out of range')
            radicals[n][1 if simplified else 0] = int(ideograph, 16)
    if any(origin == 0 for origin, _ in radicals[1:]):
        raise SourceError(f'{path}: not all {MAX_RADICAL} radicals are listed')
    return [tuple(r) for r in radicals]


def read_blocks(path):
    blocks = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.split('#')[0].strip()
            if line:
                span, name = line.split(';')
                low, high = span.split('..')
                blocks.append((int(low, 16), int(high, 16), name.strip()))
    return sorted(blocks)


# ---------------------------------------------------------------- values

def pinyin(cp, value):
    """kMandarin "lüè" -> "lve4": ASCII letters and a final tone digit."""
    if value in KEPT_READINGS:
        return KEPT_READINGS[value]
    letters, tone = [], 5
    for c in value:
        if 'a' <= c <= 'z':
            letters.append(c)
            continue
        if c not in TONE_MARKS:
            raise SourceError(f'U+{cp:04X}: kMandarin {value!r} has the unknown letter {c!r}')
        letter, mark = TONE_MARKS[c]
        letters.append(letter)
        if mark is not None:
            if tone != 5:
                raise SourceError(f'U+{cp:04X}: kMandarin {value!r} has two tone marks')
            tone = mark
    return ''.join(letters) + str(tone)


def radical_stroke(cp, value):
    """kRSUnicode "120'.8" -> (120, 8). The apostrophe of a simplified radical
    is dropped; a negative residual (fewer strokes than the radical's full
    form, as 王 96.-1) becomes 0."""
    radical, residual = value.split('.')
    radical, residual = int(radical.rstrip("'")), max(0, int(residual))
    if not 1 <= radical <= MAX_RADICAL or residual > 255:
        raise SourceError(f'U+{cp:04X}: kRSUnicode {value!r} out of range')
    return radical, residual


def pick_code(codes, total):
    """A character listed twice in one table: prefer the code whose length
    agrees with kTotalStrokes, else the first."""
    return next((c for c in codes if len(c) == total), codes[0])


class Tables:
    def __init__(self, unicode_dir, stroke_dict):
        readings_src, readings_from = read_unihan(
            os.path.join(unicode_dir, 'Unihan_Readings.txt.bz2'), ['kMandarin'])
        irg_src, irg_from = read_unihan(
            os.path.join(unicode_dir, 'Unihan_IRGSources.txt.bz2'), ['kRSUnicode', 'kTotalStrokes'])
        main, supplement, dict_from = read_stroke_dict(stroke_dict)
        self.radicals = read_radicals(os.path.join(unicode_dir, 'CJKRadicals.txt'))
        self.blocks = read_blocks(os.path.join(unicode_dir, 'Blocks.txt'))
        self.provenance = [readings_from, irg_from, 'CJKRadicals.txt', dict_from]

        self.readings = {cp: pinyin(cp, v) for cp, v in readings_src['kMandarin'].items()}
        self.readings[SUPPLEMENT_CP] = SUPPLEMENT_READING

        self.negative_residuals = sorted(
            cp for cp, v in irg_src['kRSUnicode'].items() if '.-' in v)
        self.radical_strokes = {cp: radical_stroke(cp, v)
                                for cp, v in irg_src['kRSUnicode'].items()}
        self.radical_strokes[SUPPLEMENT_CP] = SUPPLEMENT_RADICAL

        totals = {cp: int(v) for cp, v in irg_src['kTotalStrokes'].items()}
        self.strokes = {}
        for cp in sorted(set(main) | set(supplement) | set(totals)):
            codes = supplement.get(cp) or main.get(cp)
            if codes:
                code = pick_code(codes, totals.get(cp))
                if len(code) > MAX_STROKE:
                    raise SourceError(f'U+{cp:04X}: {len(code)} strokes, more than {MAX_STROKE}')
            else:
                # Count known, order not: kind 6.
                count = totals[cp]
                if count > MAX_STROKE:
                    raise SourceError(f'U+{cp:04X}: {count} strokes, more than {MAX_STROKE}')
                code = bytes([6]) * count
            self.strokes[cp] = code
        self.check_relations()

    def check_relations(self):
        for cp in self.readings:
            if cp not in self.strokes or cp not in self.radical_strokes:
                raise SourceError(f'U+{cp:04X} has a reading but no strokes or radical')
        for n, (origin, _) in enumerate(self.radicals[1:], 1):
            if self.radical_strokes.get(origin) != (n, 0):
                raise SourceError(f'radical {n} U+{origin:04X} is not under radical {n} with residual 0')
        if min(self.strokes) < SUPPLEMENT_CP or min(self.radical_strokes) < SUPPLEMENT_CP:
            raise SourceError('a key below U+3007')

    # ------------------------------------------------------------ report

    def block_of(self, cp):
        i = bisect.bisect_right(self.blocks, (cp, CODE_POINTS)) - 1
        if i >= 0 and self.blocks[i][0] <= cp <= self.blocks[i][1]:
            return self.blocks[i][0], self.blocks[i][2]
        return CODE_POINTS, 'No block'

    def report(self, out, sizes):
        tables = [('Readings', self.readings), ('Strokes', self.strokes),
                  ('RadicalStrokes', self.radical_strokes)]
        print(f'{"table":<15}{"block":<42}{"count":>7}  lowest..highest', file=out)
        for name, table in tables:
            by_block = collections.defaultdict(list)
            for cp in table:
                by_block[self.block_of(cp)].append(cp)
            for (_, block), cps in sorted(by_block.items()):
                print(f'{name:<15}{block:<42}{len(cps):>7}  U+{min(cps):04X}..U+{max(cps):04X}',
                      file=out)
            print(f'{name:<15}{"All":<42}{len(table):>7}', file=out)

        readings = set(self.readings.values())
        syllables = {r[:-1] for r in readings}
        initials = ''.join(sorted({r[0] for r in readings if r[0] < '\x80'}))
        lengths = [len(r.encode()) for r in readings]
        print(f'Readings: {len(readings)} distinct over {len(syllables)} toneless syllables, '
              f'{min(lengths)} to {max(lengths)} bytes; initials {initials}', file=out)
        only6 = sum(1 for s in self.strokes.values() if set(s) == {6})
        mixed6 = [cp for cp, s in self.strokes.items() if 6 in s and set(s) != {6}]
        counts = [len(s) for s in self.strokes.values()]
        print(f'Strokes: {min(counts)} to {max(counts)} strokes; {only6} of kind 6 alone; '
              f'6 mixed with other kinds: {" ".join(f"U+{cp:04X}" for cp in mixed6) or "none"}',
              file=out)
        residuals = [res for _, res in self.radical_strokes.values()]
        print(f'RadicalStrokes: residual {min(residuals)} to {max(residuals)}; '
              f'{len(self.negative_residuals)} negative residuals stored as 0', file=out)
        print(f'Radicals: {sum(1 for _, s in self.radicals[1:] if s)} with a simplified form',
              file=out)
        print('Sizes: ' + ', '.join(f'{name} {size} bytes' for name, size in sizes)
              + f'; total {sum(size for _, size in sizes)} bytes', file=out)


# ---------------------------------------------------------------- layout

def pack_strokes(sequences):
    """Lays the distinct stroke sequences out in one blob where a sequence that
    is the prefix or the suffix of another is stored only inside it. Returns
    the blob and {sequence: offset}."""
    distinct = sorted(set(sequences))
    # A sequence with a longer one that starts with it sits right before it
    # in sorted order; point it at the longest of that chain.
    by_prefix = {}
    owner = None
    for s in reversed(distinct):
        owner = owner if owner is not None and owner.startswith(s) else s
        by_prefix[s] = owner
    longest = sorted({s[::-1] for s in by_prefix.values()})
    by_suffix = {}
    owner = None
    for s in reversed(longest):
        owner = owner if owner is not None and owner.startswith(s) else s
        by_suffix[s[::-1]] = owner[::-1]
    blob = bytearray()
    start = {}
    for s in sorted(set(by_suffix.values())):
        start[s] = len(blob)
        blob += s
    offsets = {}
    for s in distinct:
        p = by_prefix[s]
        q = by_suffix[p]
        offsets[s] = start[q] + len(q) - len(p)
    return bytes(blob), offsets


def utf8_slot(cp):
    b = chr(cp).encode('utf-8')
    return b + bytes(4 - len(b))


def build_layout(t):
    readings = sorted(set(t.readings.values()), key=lambda r: r.encode())
    reading_id = {r: i for i, r in enumerate(readings, 1)}
    reading_ends = [0]
    for r in readings:
        reading_ends.append(reading_ends[-1] + len(r.encode()))
    if len(readings) >= 1 << 16 or reading_ends[-1] >= 1 << 16:
        raise SourceError('readings do not fit 16-bit ids and offsets')

    stroke_blob, stroke_offset = pack_strokes(t.strokes.values())
    if len(stroke_blob) >= 1 << 24:
        raise SourceError('stroke blob does not fit 24-bit offsets')

    keys = set(t.readings) | set(t.strokes) | set(t.radical_strokes)
    pages = sorted({cp >> PAGE_BITS for cp in keys})
    page_of = [0] * (CODE_POINTS >> PAGE_BITS)
    records = [bytes(RECORD_SIZE * PAGE_SIZE)]  # page 0: nothing listed
    for number, page in enumerate(pages, 1):
        page_of[page] = number
        for cp in range(page << PAGE_BITS, (page + 1) << PAGE_BITS):
            if cp not in keys:
                records.append(bytes(RECORD_SIZE))
                continue
            radical, residual = t.radical_strokes.get(cp, (0, 0))
            strokes = t.strokes.get(cp, b'')
            offset = stroke_offset[strokes] if strokes else 0
            rid = reading_id.get(t.readings.get(cp), 0)
            record = (bytes([radical, residual]) + utf8_slot(cp)
                      + offset.to_bytes(3, 'little') + bytes([len(strokes)])
                      + rid.to_bytes(2, 'little'))
            assert len(record) == RECORD_SIZE
            records.append(record)
    return {
        'page_of': page_of,
        'records': b''.join(records),
        'pages': len(pages) + 1,
        'strokes': stroke_blob,
        'readings': ''.join(readings).encode(),
        'reading_ends': reading_ends,
    }


# ---------------------------------------------------------------- C++ output

def byte_tokens(data, raw_utf8_at=()):
    """Splits data into string-literal tokens: printable ASCII as itself,
    a UTF-8 character starting at an offset in raw_utf8_at as itself, any
    other byte as a short octal escape."""
    raw = set(raw_utf8_at)
    tokens = []
    i = 0
    while i < len(data):
        b = data[i]
        if i in raw:
            n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
            tokens.append(data[i:i + n].decode('utf-8'))
            i += n
            continue
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C):
            tokens.append(chr(b))
        else:
            tokens.append(f'\\{b:o}')
        i += 1
    # An octal escape takes up to three digits: widen one that is followed
    # by a literal digit.
    for i in range(len(tokens) - 1):
        if tokens[i].startswith('\\') and '0' <= tokens[i + 1][0] <= '7':
            tokens[i] = '\\' + tokens[i][1:].rjust(3, '0')
    return tokens


def literal(tokens, width=100):
    lines, line = [], ''
    for token in tokens:
        if len(line) + len(token) > width:
            lines.append(line)
            line = ''
        line += token
    lines.append(line)
    return '\n'.join(f'    u8"{l}"' for l in lines)


def int_array(values, per_line=16):
    rows = [', '.join(str(v) for v in values[i:i + per_line])
            for i in range(0, len(values), per_line)]
    return '\n'.join(f'    {row},' for row in rows)


def radical_row(n, origin, simplified):
    row = f'    {{0x{origin:04X}, 0x{simplified:04X}}},'
    if n:
        row += f'  // {n} {chr(origin)}' + (f' {chr(simplified)}' if simplified else '')
    return row


def write_source(t, layout):
    records = layout['records']
    raw_at = []
    for at in range(0, len(records), RECORD_SIZE):
        if records[at]:
            raw_at.append(at + 2)
    radicals = '\n'.join(radical_row(n, origin, simplified)
                         for n, (origin, simplified) in enumerate(t.radicals))
    sources = '\n'.join(f'//   {p}' for p in t.provenance)
    return f'''// GENERATED BY tools/gen_cjk_tables.py; DO NOT EDIT.
// Command: {COMMAND}
// Sources, from the Debian packages unicode-data and rime-data-stroke:
{sources}
// Layout: src/cjk/tables_data.h.
#include "cjk/tables_data.h"

namespace hanzisorter::CJK {{

const Radical Radicals[MAX_RADICAL + 1] = {{
{radicals}
}};

namespace data {{

const uint16_t kPageOf[kCodePoints >> kPageBits] = {{
{int_array(layout['page_of'], 32)}
}};

// {layout['pages']} pages of {PAGE_SIZE} records of {RECORD_SIZE} bytes.
const char8_t kRecords[] =
{literal(byte_tokens(records, raw_at))};

// {len(layout['strokes'])} bytes.
const char8_t kStrokes[] =
{literal(byte_tokens(layout['strokes']))};

// {len(layout['reading_ends']) - 1} readings.
const char8_t kReadings[] =
{literal(byte_tokens(layout['readings'], range(len(layout['readings']))))};

const uint16_t kReadingEnds[] = {{
{int_array(layout['reading_ends'])}
}};

}}  // namespace data
}}  // namespace hanzisorter::CJK
'''


def generate(unicode_dir, stroke_dict, out_dir, report):
    t = Tables(unicode_dir, stroke_dict)
    layout = build_layout(t)
    source = write_source(t, layout)
    with open(os.path.join(out_dir, OUTPUT_NAME), 'w', encoding='utf-8', newline='\n') as f:
        f.write(source)
    sizes = [('page index', 2 * len(layout['page_of'])),
             ('records', len(layout['records'])),
             ('strokes', len(layout['strokes'])),
             ('readings', len(layout['readings']) + 2 * len(layout['reading_ends'])),
             ('radicals', 8 * len(t.radicals))]
    t.report(report, sizes)


# ---------------------------------------------------------------- checking

SKIPPED = 77
PACKAGE_OF = {'Unihan_Readings.txt.bz2': 'unicode-data', 'Unihan_IRGSources.txt.bz2': 'unicode-data',
              'stroke.dict.yaml': 'rime-data-stroke'}


def recorded_sources(path):
    """The provenance lines that a generated file lists below its Sources line."""
    lines, inside = [], False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('// Sources'):
                inside = True
            elif inside and line.startswith('//   '):
                lines.append(line[5:].rstrip('\n'))
            elif inside:
                break
    return lines


def installed_sources(unicode_dir, stroke_dict):
    """The provenance lines of the installed sources, as generate would record them."""
    return [unihan_provenance(os.path.join(unicode_dir, 'Unihan_Readings.txt.bz2')),
            unihan_provenance(os.path.join(unicode_dir, 'Unihan_IRGSources.txt.bz2')),
            'CJKRadicals.txt', stroke_dict_provenance(stroke_dict)]


def package_version(package):
    try:
        return subprocess.run(['dpkg-query', '-W', '-f=${Version}', package], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return 'not installed'


def other_sources(tables, installed):
    """Why a check cannot compare: the installed sources among `installed`
    (provenance lines) are not the ones the tables file records. None if
    they are."""
    recorded = {line.split(' ')[0]: line for line in recorded_sources(tables)}
    for line in installed:
        name = line.split(' ')[0]
        if recorded.get(name) != line:
            package = PACKAGE_OF.get(name, '?')
            return (f'the installed {package} ({package_version(package)}) has {line}, '
                    f'while {tables} was made from {recorded.get(name, "another file")}; '
                    f'the comparison needs the data the tables record')
    return None


def write_or_check(generate_into, out_dir, check_dir, output_name, command):
    """Writes the generated file into out_dir, or regenerates it into a
    temporary folder and compares it with the one in check_dir. Returns the
    exit status. `generate_into(dir)` writes output_name into dir."""
    if out_dir:
        generate_into(out_dir)
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        generate_into(tmp)
        with open(os.path.join(tmp, output_name), 'rb') as f:
            fresh = f.read()
    target = os.path.join(check_dir, output_name)
    try:
        with open(target, 'rb') as f:
            current = f.read()
    except OSError as e:
        current = None
        print(f'{target}: {e.strerror}', file=sys.stderr)
    if current != fresh:
        print(f'{target} differs from what the sources give; run {command}', file=sys.stderr)
        return 1
    print(f'{target} is up to date')
    return 0


def main():
    parser = argparse.ArgumentParser(description='Generates the Chinese character tables.')
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument('--out', metavar='DIR', help=f'write DIR/{OUTPUT_NAME}')
    mode.add_argument('--check', metavar='DIR',
                      help=f'regenerate and compare with DIR/{OUTPUT_NAME}; exit 1 if it differs')
    parser.add_argument('--unicode', metavar='DIR', default='/usr/share/unicode',
                        help='the files of unicode-data (default %(default)s)')
    parser.add_argument('--stroke-dict', metavar='FILE',
                        default='/usr/share/rime-data/stroke.dict.yaml',
                        help='the five-stroke dictionary of rime-data-stroke (default %(default)s)')
    args = parser.parse_args()
    if args.check:
        # The tables follow the data packages' versions: with others installed
        # a difference would say nothing about the generator.
        try:
            why = other_sources(os.path.join(args.check, OUTPUT_NAME),
                                installed_sources(args.unicode, args.stroke_dict))
        except OSError as e:
            why = f'{e.filename}: {e.strerror}'
        if why:
            print(f'gen_cjk_tables: skipped: {why}', file=sys.stderr)
            return SKIPPED
    try:
        return write_or_check(lambda d: generate(args.unicode, args.stroke_dict, d, sys.stdout),
                              args.out, args.check, OUTPUT_NAME, 'make tables')
    except (OSError, SourceError) as e:
        print(f'gen_cjk_tables: {e}', file=sys.stderr)
        return 1

if __name__ == '__main__':
    sys.exit(main())
