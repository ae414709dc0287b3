#include "input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "run_program.h"
#include "style.h"

namespace hanzisorter {
namespace {

using testing_util::RunProgram;
using testing_util::TempDir;

std::string DumpLevels(std::span<const IndexEntryLevel> levels) {
  std::string s;
  for (const IndexEntryLevel& l : levels) s += "(" + std::string(l.key) + "," + std::string(l.text) + ")";
  return s;
}

// "levels |encap range page input", or "ERR" / "EOF".
std::string ScanBy(size_t max_read, const std::string& text, bool compress, const InputStyle& style) {
  StringReader src(text, max_read);
  NumberdReader reader = NewNumberdReader(src);
  InputOptions option;
  option.compress = compress;
  ScannedEntry e;
  const Error* err = ScanIndexEntry(reader, option, style, &e);
  if (err == ScanSyntaxError) return "ERR";
  if (err == EndOfData) return "EOF";
  if (err) return "error " + err->message;
  return DumpLevels(e.level) + " |" + std::string(e.page.encap) + " " + std::string(String(e.page.rangetype)) +
         " " + String(e.page) + " " + std::string(e.input);
}

// The same whether the reader holds all of the text or one byte at a time.
std::string Scan(const std::string& text, bool compress = false, const InputStyle& style = InputStyle{}) {
  std::string whole = ScanBy(SIZE_MAX, text, compress, style);
  EXPECT_EQ(ScanBy(1, text, compress, style), whole) << text;
  return whole;
}

TEST(ScanIndexEntry, Table) {
  struct Case {
    std::string text;
    std::string want;
    bool compress = false;
  } cases[] = {
      {"\\indexentry{alpha}{12}", "(alpha,alpha) | . 12 {alpha}"},
      {"\\indexentry{beta@\\textbf{beta}|emph}{iv}", "(beta,\\textbf{beta}) |emph . iv {beta@\\textbf{beta}|emph}"},
      {"\\indexentry{gamma!delta@Delta|(}{3}", "(gamma,gamma)(delta,Delta) | ( 3 {gamma!delta@Delta|(}"},
      {"\\indexentry{x|)see{y}}{7}", "(x,x) |see{y} ) 7 {x|)see{y}}"},
      {"\\indexentry{a\"!b}{1}", "(a!b,a!b) | . 1 {a\"!b}"},
      {"\\indexentry{x\\\"y}{1}", "(x\\\"y,x\\\"y) | . 1 {x\\\"y}"},
      {"\\indexentry{ key @ text }{2}", "(key, text ) | . 2 { key @ text }", true},
      {"\\indexentry{ key @ text }{2}", "( key , text ) | . 2 { key @ text }"},
      {"\\indexentry{a{b!c}d}{5}", "(a{b,a{b)(c}d,c}d) | . 5 {a{b!c}d}"},
      {"\\indexentry{a|}{1}", "ERR"},
      {"\\indexentry{a||b}{1}", "ERR"},
      {"\\indexentry{a|!b}{1}", "ERR"},
      {"\\indexentry{a|@b}{1}", "ERR"},
      {"\\indexentry{a|{b}{1}", "ERR"},
      {"\\indexentry{a|\\}b}{1}", "(a,a) |\\}b . 1 {a|\\}b}"},  // the escape is the first character
      // Levels and texts.
      {"\\indexentry{}{1}", "(,) | . 1 {}"},
      {"\\indexentry{!a}{1}", "(,)(a,a) | . 1 {!a}"},
      {"\\indexentry{a@}{1}", "(a,) | . 1 {a@}"},
      {"\\indexentry{a@b@c}{1}", "(a,b@c) | . 1 {a@b@c}"},
      {"\\indexentry{a@b!c@d}{1}", "(a,b)(c,d) | . 1 {a@b!c@d}"},
      {"\\indexentry{a@b|e!f@g}{1}", "(a,b) |e!f@g . 1 {a@b|e!f@g}"},
      {"\\indexentry{a{b@c}d}{1}", "(a{b,c}d) | . 1 {a{b@c}d}"},
      {"\\indexentry{a%b c}{1}", "(a%b c,a%b c) | . 1 {a%b c}"},
      // Characters beyond ASCII next to the acting ones, and line feeds,
      // are ordinary text.
      {"\\indexentry{数学@É!ü|強調}{ii}", "(数学,É)(ü,ü) |強調 . ii {数学@É!ü|強調}"},
      {"\\indexentry{a\nb@c\nd}{1}", "(a\nb,c\nd) | . 1 {a\nb@c\nd}"},
      // Escape protects braces and the quote, and stays in the text.
      {"\\indexentry{a\\}b}{1}", "(a\\}b,a\\}b) | . 1 {a\\}b}"},
      {"\\indexentry{a\\{b}{1}", "(a\\{b,a\\{b) | . 1 {a\\{b}"},
      {"\\indexentry{a\\\\}b}{1}", "(a\\\\}b,a\\\\}b) | . 1 {a\\\\}b}"},  // still escaped after two
      {"\\indexentry{a\\@b}{1}", "(a\\,b) | . 1 {a\\@b}"},             // separators act anyway
      {"\\indexentry{a\\!b}{1}", "(a\\,a\\)(b,b) | . 1 {a\\!b}"},
      // Quote: dropped, the next character literal.
      {"\\indexentry{a\"\\}{1}", "(a\\,a\\) | . 1 {a\"\\}"},
      {"\\indexentry{a\"\"b}{1}", "(a\"b,a\"b) | . 1 {a\"\"b}"},
      {"\\indexentry{a\"}b}{1}", "(a}b,a}b) | . 1 {a\"}b}"},
      {"\\indexentry{a@b\"!c}{1}", "(a,b!c) | . 1 {a@b\"!c}"},
      {"\\indexentry{x|\"(y}{1}", "(x,x) |(y . 1 {x|\"(y}"},
      {"\\indexentry{x|a\"}b}{1}", "(x,x) |a}b . 1 {x|a\"}b}"},
      // Range marks: only the first character after encap.
      {"\\indexentry{x|(}{1}", "(x,x) | ( 1 {x|(}"},
      {"\\indexentry{x|((}{1}", "(x,x) |( ( 1 {x|((}"},
      {"\\indexentry{x|)(}{1}", "(x,x) |( ) 1 {x|)(}"},
      {"\\indexentry{x|b(}{1}", "(x,x) |b( . 1 {x|b(}"},
      // Compress trims keys and plain texts only, U+3000 included.
      {"\\indexentry{\u3000a\u3000!\tb @ c |  e }{1}", "(a,a)(b, c ) |  e  . 1 {\u3000a\u3000!\tb @ c |  e }", true},
      {"\\indexentry{ }{1}", "(,) | . 1 { }", true},
      // Page argument.
      {"\\indexentry{a}{3-iv}", "(a,a) | . 3-iv {a}"},
      {"\\indexentry{a}{ 12}", "ERR"},
      {"\\indexentry{a}{}", "ERR"},
      {"\\indexentry{a}{1{2}}", "ERR"},
      {"\\indexentry{a}12", "ERR"},
      // Between the pieces: white space, line feeds and comments.
      {" \n\t\\indexentry % note\n {a}\n%{b}\n {1}", "(a,a) | . 1 {a}"},
      {"\u3000\u00a0\\indexentry{a}{1}", "(a,a) | . 1 {a}"},
      {"\xEF\xBB\xBF\\indexentry{a}{1}", "ERR"},
      {"\\IndexEntry{a}{1}", "ERR"},
      {"\\indexentry a}{1}", "ERR"},
      // Undecodable bytes and NUL are characters like any other.
      {"\\indexentry{a\xFF\xFE" "b}{1}", "(a\uFFFD\uFFFDb,a\uFFFD\uFFFDb) | . 1 {a\uFFFD\uFFFDb}"},
      {std::string("\\indexentry{a\0b}{1}", 19), std::string("(a\0b,a\0b) | . 1 {a\0b}", 21)},
      // The data ends: before an entry the end of data, inside one a
      // syntax error, the entry being cut.
      {"", "EOF"},
      {"  % only a comment", "EOF"},
      {"\\index", "ERR"},
      {"\\indexentry{a!b", "ERR"},
      {"\\indexentry{a}", "ERR"},
      {"\\indexentry{a}  % c", "ERR"},
      {"\\indexentry{a}{1", "ERR"},
      // An argument may run over lines, unless a line starts an entry.
      {"\\indexentry{a\nb}\n{1}", "(a\nb,a\nb) | . 1 {a\nb}"},
      {"\\indexentry{a\n \\indexentry{b}{1}", "ERR"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text, c.compress), c.want) << c.text;
}

// The entries after the first of a stream are mostly read straight from
// the reader's buffer: undecodable bytes must read there as they do one
// character at a time.
TEST(ScanIndexEntry, LaterEntriesDecodeAsTheFirst) {
  auto second = [](size_t max_read, const std::string& text) {
    StringReader src("\\indexentry{x}{1}\n" + text, max_read);
    NumberdReader reader = NewNumberdReader(src);
    InputOptions option;
    InputStyle style;
    ScannedEntry e;
    EXPECT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
    if (ScanIndexEntry(reader, option, style, &e)) return std::string("ERR");
    return DumpLevels(e.level) + " " + std::string(e.input);
  };
  struct Case {
    std::string text, want;
  } cases[] = {
      // A surrogate, an overlong form and a cut one: one U+FFFD a byte.
      {"\\indexentry{a\xED\xA0\x80" "b}{1}", "(a\uFFFD\uFFFD\uFFFDb,a\uFFFD\uFFFD\uFFFDb) {a\uFFFD\uFFFD\uFFFDb}"},
      {"\\indexentry{a\xE0\x9F\xBF" "b}{1}", "(a\uFFFD\uFFFD\uFFFDb,a\uFFFD\uFFFD\uFFFDb) {a\uFFFD\uFFFD\uFFFDb}"},
      {"\\indexentry{a\xE4\xB8}{1}", "(a\uFFFD\uFFFD,a\uFFFD\uFFFD) {a\uFFFD\uFFFD}"},
      {"\\indexentry{a\xF0\x8F\xBF\xBF}{1}", "(a\uFFFD\uFFFD\uFFFD\uFFFD,a\uFFFD\uFFFD\uFFFD\uFFFD) {a\uFFFD\uFFFD\uFFFD\uFFFD}"},
      // The valid forms at their edges stay as they are.
      {"\\indexentry{\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80}{1}",
       "(\u0800\uD7FF\uE000\U00010000,\u0800\uD7FF\uE000\U00010000) {\u0800\uD7FF\uE000\U00010000}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(second(SIZE_MAX, c.text), c.want) << c.text;
    EXPECT_EQ(second(1, c.text), c.want) << c.text;
  }
}

TEST(ScanIndexEntry, StyleChangesEverySyntaxCharacter) {
  InputStyle style;
  style.keyword = "索引";
  style.arg_open = U'（';
  style.arg_close = U'）';
  style.actual = U'＝';
  style.encap = '#';
  style.level = '>';
  style.quote = '\'';
  style.escape = '^';
  style.range_open = '<';
  style.range_close = '/';
  style.comment = ';';
  style.page_compositor = ".";
  EXPECT_EQ(Scan("; note\n索引 （甲>乙＝丙#<粗）（3.iv）", false, style), "(甲,甲)(乙,丙) |粗 ( 3.iv （甲>乙＝丙#<粗）");
  // The default syntax characters are ordinary text here.
  EXPECT_EQ(Scan("索引（a{b@c!d|e\"f%g）（1）", false, style), "(a{b@c!d|e\"f%g,a{b@c!d|e\"f%g) | . 1 （a{b@c!d|e\"f%g）");
  EXPECT_EQ(Scan("索引（a^）b'>c）（2）", false, style), "(a^）b>c,a^）b>c) | . 2 （a^）b'>c）");
  EXPECT_EQ(Scan("\\indexentry{a}{1}", false, style), "ERR");
  style.keyword = "";
  EXPECT_EQ(Scan("  （a）（1.2）", false, style), "(a,a) | . 1.2 （a）");
}

// The second entry of a stream, which is read in place from the reader's
// buffer that the first filled when the reader holds it all; what follows
// keeps it away from the buffer's end. Adds the line after it.
std::string ScanSecond(size_t max_read, const std::string& text, const InputStyle& style = InputStyle{}) {
  StringReader src(style.keyword + std::string(1, static_cast<char>(style.arg_open)) + "x" +
                       std::string(1, static_cast<char>(style.arg_close)) + std::string(1, static_cast<char>(style.arg_open)) +
                       "1" + std::string(1, static_cast<char>(style.arg_close)) + "\n" + text + "\n% " +
                       std::string(40, 'z'),
                   max_read);
  NumberdReader reader = NewNumberdReader(src);
  InputOptions option;
  ScannedEntry e;
  EXPECT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
  const Error* err = ScanIndexEntry(reader, option, style, &e);
  if (err == ScanSyntaxError) return "ERR";
  if (err) return "error " + err->message;
  return DumpLevels(e.level) + " |" + std::string(e.page.encap) + " " + std::string(String(e.page.rangetype)) +
         " " + String(e.page) + " " + std::string(e.input) + " " + std::to_string(reader.Line());
}

// The first argument read in place is classified sixteen bytes at a time:
// every kind of byte, at every position of the first blocks and next to
// three-byte characters at every alignment, reads as it does one character
// at a time.
TEST(ScanIndexEntry, BlocksReadAsCharacters) {
  struct Insert {
    std::string bytes;
    bool kept;  // valid UTF-8 that no rule acts on: the level is the argument itself
  } inserts[] = {
      {"中", true},           {"\xE4\xB8", false},       {"\xE4", false},          {"\x80", false},
      {"\xE4\xB8\xAD\xAD", false}, {"\xFF", false},       {"\xC1\xBF", false},     {"\xEF\xBF\xBD", true},
      {"\xED\xA0\x80", false}, {"\xED\x9F\xBF", true},  {"\xE0\x9F\xBF", false}, {"\xE0\xA0\x80", true},
      {"é", true},            {"\xF0\x9F\x98\x80", true}, {"\xF4\x90\x80\x80", false}, {"\xF0\x8F\xBF\xBF", false},
      {"!", false},           {"@", false},            {"|x", false},         {"|(", false},
      {"\"!", false},         {"\\}", false},          {"\\\"", false},      {"\n", true},
      {"{", false},           {"}", false},            {std::string(1, '\0'), true},
  };
  for (const Insert& x : inserts) {
    for (size_t k = 0; k < 34; ++k) {
      for (const char* around : {"", "中文字中文字", "a中文字中文字"}) {
        std::string arg = std::string(k, 'a') + around + x.bytes + "中文字中文字" + around + "b";
        std::string text = "\\indexentry{" + arg + "}{1}";
        std::string got = ScanSecond(SIZE_MAX, text);
        EXPECT_EQ(ScanSecond(1, text), got) << text;
        if (x.kept) {
          std::string line = x.bytes == "\n" ? "3" : "2";
          EXPECT_EQ(got, "(" + arg + "," + arg + ") | . 1 {" + arg + "} " + line) << text;
        }
      }
    }
  }
}

// Pages of digits are read in place without scanPage when they are short
// and no compositor or brace can stand in them.
TEST(ScanIndexEntry, DigitPagesReadInPlaceAsScanPage) {
  InputStyle plain, digit_compositor, no_compositor, digit_braces;
  digit_compositor.page_compositor = "0";
  no_compositor.page_compositor = "";
  digit_braces.arg_open = '4';
  digit_braces.arg_close = '5';
  for (const InputStyle* style : {&plain, &digit_compositor, &no_compositor, &digit_braces}) {
    std::string open(1, static_cast<char>(style->arg_open)), close(1, static_cast<char>(style->arg_close));
    for (const char* page : {"7", "007", "120", "1234567", "0012345", "12345678", "123456789012345678", "1234567890123456789", "0000000000000000001",
                             "99999999999999999999", "12-3", "1x", "", "\n1", "12a5", "3ii", "9/", "0:"}) {
      std::string text = "\\indexentry" + open + "a" + close + open + page + close;
      std::string got = ScanSecond(SIZE_MAX, text, *style);
      EXPECT_EQ(ScanSecond(1, text, *style), got) << text;
    }
  }
  EXPECT_EQ(ScanSecond(SIZE_MAX, "\\indexentry{a}{123456789012345678}"), "(a,a) | . 123456789012345678 {a} 2");
  EXPECT_EQ(ScanSecond(SIZE_MAX, "\\indexentry{a}{99999999999999999999}"), "ERR");
  EXPECT_EQ(ScanSecond(SIZE_MAX, "\\indexentry4a54125", digit_braces), "(a,a) | . 12 4a5 2");
}

TEST(ScanIndexEntry, ViewsLastUntilTheNextScan) {
  StringReader src("\\indexentry{first@F|emph}{1}\\indexentry{second!x}{2}");
  NumberdReader reader = NewNumberdReader(src);
  InputOptions option;
  InputStyle style;
  ScannedEntry e;
  ASSERT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
  EXPECT_EQ(DumpLevels(e.level), "(first,F)");
  ASSERT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
  EXPECT_EQ(DumpLevels(e.level), "(second,second)(x,x)");
  EXPECT_EQ(e.page.encap, "");
  EXPECT_EQ(e.input, "{second!x}");
  EXPECT_EQ(ScanIndexEntry(reader, option, style, &e), EndOfData);
}

// The log of reading one stream, and the merged index.
struct ReadResult {
  std::string log;
  InputIndex index;
};

ReadResult ReadText(Arena& arena, const std::string& text, bool compress = false, size_t max_read = SIZE_MAX) {
  InputOptions option;
  option.compress = compress;
  ConverterPair utf8;
  EXPECT_TRUE(FindEncoding("utf-8", &utf8));
  option.decoder = utf8.decoder;
  InputStyle style;
  InputSet inset(arena);
  StringReader src(text, max_read);
  log::Capture cap;
  readIdxFile(inset, src, "t.idx", option, style);
  return {cap.text(), inset.Take()};
}

// One line per entry: "levels input pages", in CompareIndexEntry order
// (the merge hands them on in the order it made them).
std::string Dump(const InputIndex& index) {
  std::vector<const IndexEntry*> sorted;
  for (const IndexEntry& e : index.entries) sorted.push_back(&e);
  std::sort(sorted.begin(), sorted.end(),
            [](const IndexEntry* a, const IndexEntry* b) { return CompareIndexEntry(*a, *b) < 0; });
  std::string s;
  for (const IndexEntry* e : sorted) {
    s += DumpLevels(e->level) + " '" + std::string(e->input) + "'";
    for (const Page* p : e->pagelist) s += " " + String(*p) + std::string(String(p->rangetype));
    s += "\n";
  }
  return s;
}

TEST(ReadIdxFile, ReportsTheLineOfEachRejectedEntry) {
  struct Case {
    std::string text;
    std::string log;  // between the two framing lines
    std::string entries;
  } cases[] = {
      {"", "接受 0 项，拒绝 0 项。\n", ""},
      {"\\indexentry{a}{1}\n\\indexentry{b}{1a}\n\\indexentry{c}{2}\n", "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n(c,c) '{c}' 2.\n"},
      // A keyword cut by the line end: its own line is named, the next one read.
      {"\\index\n\\indexentry{a}{1}\n\\indexentry{b}{2}\n", "t.idx:1: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      // A damaged entry costs only itself: named by its first line, and
      // the next line that starts an entry is read.
      {"\\indexentry{a}{1}\n\\indexentry{乙\n\\indexentry{c}{3}\n", "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n(c,c) '{c}' 3.\n"},
      {"\\indexentry{a}{1}\n\\indexentry{b}\n\\indexentry{c}{3}\n", "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n(c,c) '{c}' 3.\n"},
      {"\\indexentry{a}{1\n\t \\indexentry{c}{3}\n", "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       "(c,c) '{c}' 3.\n"},
      {"\\indexentry{a} % c\n\\indexentry{b}{2}\n", "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       "(b,b) '{b}' 2.\n"},
      {"\\indexentry{a\n\\indexentry{b\n\\indexentry{c}{3}", "t.idx:1: 索引项语法错误\nt.idx:2: 索引项语法错误\n接受 1 项，拒绝 2 项。\n",
       "(c,c) '{c}' 3.\n"},
      // A last line without a line feed.
      {"\\indexentry{a}{1}\n\\indexentry{b}{1a}", "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n"},
      // An entry over several lines is named by its first line; the rest of
      // the line where it failed is skipped.
      {"\\indexentry\n{a}\n{1a} \\indexentry{b}{2}\n\\indexentry{c}{3}", "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       "(c,c) '{c}' 3.\n"},
      {"\\indexentry\n{a\nb}\n{1}\n", "接受 1 项，拒绝 0 项。\n", "(a\nb,a\nb) '{a\nb}' 1.\n"},
      // Two entries on one line; then junk, found by the next call.
      {"\\indexentry{a}{1} \\indexentry{b}{2}\n", "接受 2 项，拒绝 0 项。\n", "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      {"\\indexentry{a}{1} junk \\indexentry{x}{9}\n\\indexentry{b}{2}", "t.idx:1: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      // Comments and white space around and inside one entry.
      {"% head\n\n\u3000\\indexentry % c\n  {a}\n%{x}{1}\n {4}  % tail\n", "接受 1 项，拒绝 0 项。\n", "(a,a) '{a}' 4.\n"},
      // A byte-order mark is skipped at the very start, and only there.
      {"\xEF\xBB\xBF\\indexentry{a}{1}\n\\indexentry{b}{2}\n", "接受 2 项，拒绝 0 项。\n",
       "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      {"\\indexentry{a}{1}\n\xEF\xBB\xBF\\indexentry{b}{2}\n", "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       "(a,a) '{a}' 1.\n"},
      // The data ends inside an entry: reported and counted.
      {"\\indexentry{a}{1}\n\\indexentry{b!", "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n", "(a,a) '{a}' 1.\n"},
      {"\\indexentry{a}{1}\n\\indexentry{b}\n\n", "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n", "(a,a) '{a}' 1.\n"},
  };
  for (const Case& c : cases) {
    for (size_t max_read : {size_t{1}, SIZE_MAX}) {
      Arena arena;
      ReadResult r = ReadText(arena, c.text, false, max_read);
      EXPECT_EQ(r.log, "读取输入文件 t.idx ……\n" + c.log) << c.text;
      EXPECT_EQ(Dump(r.index), c.entries) << c.text;
    }
  }
}

// The reading loop makes the scanner's tables once for the file's style:
// every entry of a long file reads by that style, in place and not.
TEST(ReadIdxFile, ReadsEveryEntryByTheStyle) {
  InputStyle odd;
  odd.keyword = "\\item";
  odd.arg_open = '<';
  odd.arg_close = '>';
  odd.actual = '=';
  odd.level = '/';
  odd.encap = '#';
  odd.page_compositor = ".";
  InputStyle wide = odd;
  wide.arg_open = U'（';
  wide.arg_close = U'）';
  for (const InputStyle* style : {&odd, &wide}) {
    std::string open = style == &odd ? "<" : "（", close = style == &odd ? ">" : "）";
    std::string text, want;
    for (int k = 0; k < 40; ++k) {
      std::string n = std::to_string(k);
      text += "\\item" + open + "a{" + n + "/b=B!x|y#emph" + close + open + "1." + n + close + "\n";
      text += "\\indexentry{z" + n + "}{1}\n";  // not an entry in this style
    }
    for (size_t max_read : {size_t{1}, SIZE_MAX}) {
      InputOptions option;
      Arena arena;
      InputSet inset(arena);
      StringReader src(text, max_read);
      log::Capture cap;
      readIdxFile(inset, src, "t.idx", option, *style);
      InputIndex index = inset.Take();
      EXPECT_NE(cap.text().find("接受 40 项，拒绝 40 项。"), std::string::npos) << cap.text();
      size_t with_page = 0;
      for (const IndexEntry& e : index.entries) {
        if (e.pagelist.empty()) continue;
        ++with_page;
        ASSERT_EQ(e.level.size(), 2u);
        EXPECT_EQ(e.level[0].key.substr(0, 2), "a{");
        EXPECT_EQ(e.level[1].key, "b");
        EXPECT_EQ(e.level[1].text, "B!x|y");
        EXPECT_EQ(e.pagelist[0]->encap, "emph");
        EXPECT_EQ(String(*e.pagelist[0]), "1." + std::string(e.level[0].key.substr(2)));
      }
      EXPECT_EQ(with_page, 40u);
    }
  }
}

TEST(ReadIdxFile, MergesEqualEntriesAndAddsParents) {
  Arena arena;
  ReadResult r = ReadText(arena,
                          "\\indexentry{a@A!b}{1}\n"
                          "\\indexentry{a}{2}\n"
                          "\\indexentry{\"x!y!z|(}{3}\n"
                          "\\indexentry{x!y}{4}\n"
                          "\\indexentry{x!y!z|)}{5}\n"
                          "\\indexentry{x}{6}\n"
                          "\\indexentry{x!y!w}{7}\n"
                          "\\indexentry{ a }{8}\n"
                          "\\indexentry{a}{9}\n");
  EXPECT_EQ(r.log, "读取输入文件 t.idx ……\n接受 9 项，拒绝 0 项。\n");
  EXPECT_EQ(Dump(r.index),
            "( a , a ) '{ a }' 8.\n"
            "(a,A) ''\n"
            "(a,A)(b,b) '{a@A!b}' 1.\n"
            "(a,a) '{a}' 2. 9.\n"
            "(x,x) '' 6.\n"
            "(x,x)(y,y) '' 4.\n"
            "(x,x)(y,y)(w,w) '{x!y!w}' 7.\n"
            "(x,x)(y,y)(z,z) '{\"x!y!z|(}' 3( 5)\n");
  // With -c the padded key is the same level.
  Arena arena2;
  ReadResult c = ReadText(arena2, "\\indexentry{ a }{8}\n\\indexentry{a}{9}\n", true);
  EXPECT_EQ(Dump(c.index), "(a,a) '{ a }' 8. 9.\n");
}

// Short level lists are compared by a byte form of their own, longer ones
// level by level: equal lists merge and different ones do not on both sides
// of that limit, and with a zero byte, which has no short form.
TEST(ReadIdxFile, MergesAlikeWhateverTheLengthOfTheLevels) {
  for (size_t n = 17; n <= 26; ++n) {
    std::string k(n, 'k');
    std::string k0 = k.substr(0, n / 2) + std::string(1, '\0') + k.substr(n / 2);
    Arena arena;
    ReadResult r = ReadText(arena, "\\indexentry{" + k + "}{1}\\indexentry{" + k + "@" + k + "}{2}" +
                                       "\\indexentry{" + k + "!x}{3}\\indexentry{" + k + "!x@x}{4}" +
                                       "\\indexentry{" + k + "@x}{5}\\indexentry{" + k.substr(1) + "@kx}{6}" +
                                       "\\indexentry{" + k + "x}{7}\\indexentry{" + k0 + "}{8}" +
                                       "\\indexentry{" + k0 + "@" + k0 + "}{9}\\indexentry{" + k + "@y}{10}");
    std::string want = "(" + k0 + "," + k0 + ") '{" + k0 + "}' 8. 9.\n" +
                       "(" + k.substr(1) + ",kx) '{" + k.substr(1) + "@kx}' 6.\n" +
                       "(" + k + "," + k + ") '{" + k + "}' 1. 2.\n" +
                       "(" + k + "," + k + ")(x,x) '{" + k + "!x}' 3. 4.\n" +
                       "(" + k + ",x) '{" + k + "@x}' 5.\n" + "(" + k + ",y) '{" + k + "@y}' 10.\n" +
                       "(" + k + "x," + k + "x) '{" + k + "x}' 7.\n";
    EXPECT_EQ(Dump(r.index), want) << n;
  }
}

// A key holding zero bytes would have the same short form as two levels,
// were zero bytes allowed in one: they must not merge, for keys of every
// length.
TEST(ReadIdxFile, ZeroBytesInKeysKeepListsApart) {
  const std::string zero(1, '\0');
  for (auto [a, b] : {std::pair{"", ""}, {"a", ""}, {"ab", "c"}, {"abcd", "efghi"}, {"abcdefgh", "ijklmnopq"}}) {
    // As "a!b", and as "a@b!c".
    std::string levels = std::string(a) + zero + "\1" + b;
    std::string texts = std::string(a) + zero + "\2" + b + zero + "c";
    for (const auto& [one, two] : {std::pair{levels, std::string(a) + "!" + b}, {texts, std::string(a) + "@" + b + "!c"}}) {
      for (size_t max_read : {size_t{1}, SIZE_MAX}) {
        Arena arena;
        ReadResult r = ReadText(arena, "\\indexentry{" + one + "}{1}\\indexentry{" + two + "}{2}", false, max_read);
        // The one-level entry, the other, and its parent.
        EXPECT_EQ(r.index.entries.size(), 3u) << two;
      }
    }
  }
}

TEST(ReadIdxFile, OrderIsByteOrderWithPrefixesFirst) {
  Arena arena;
  ReadResult r = ReadText(arena,
                          "\\indexentry{é}{1}\\indexentry{z}{1}\\indexentry{Z}{1}\\indexentry{ab}{1}"
                          "\\indexentry{a}{1}\\indexentry{abcdefghij}{1}\\indexentry{abcdefghi}{1}"
                          "\\indexentry{abcdefgh!b}{1}\\indexentry{abcdefgh@a}{1}\\indexentry{数}{1}");
  EXPECT_EQ(Dump(r.index),
            "(Z,Z) '{Z}' 1.\n(a,a) '{a}' 1.\n(ab,ab) '{ab}' 1.\n"
            "(abcdefgh,a) '{abcdefgh@a}' 1.\n(abcdefgh,abcdefgh) ''\n"
            "(abcdefgh,abcdefgh)(b,b) '{abcdefgh!b}' 1.\n"
            "(abcdefghi,abcdefghi) '{abcdefghi}' 1.\n(abcdefghij,abcdefghij) '{abcdefghij}' 1.\n"
            "(z,z) '{z}' 1.\n(é,é) '{é}' 1.\n(数,数) '{数}' 1.\n");

  // Empty keys and texts, and texts before and after their keys.
  Arena arena2;
  ReadResult e = ReadText(arena2,
                          "\\indexentry{b@c}{1}\\indexentry{b}{1}\\indexentry{a!}{1}\\indexentry{b@a}{1}"
                          "\\indexentry{@x}{1}\\indexentry{!a}{1}\\indexentry{b@}{1}\\indexentry{}{1}");
  EXPECT_EQ(Dump(e.index),
            "(,) '' 1.\n(,)(a,a) '{!a}' 1.\n(,x) '{@x}' 1.\n(a,a) ''\n(a,a)(,) '{a!}' 1.\n"
            "(b,) '{b@}' 1.\n(b,a) '{b@a}' 1.\n(b,b) '{b}' 1.\n(b,c) '{b@c}' 1.\n");
}

TEST(ReadIdxFile, DuplicatesCostOnlyTheirPage) {
  const std::string line = "\\indexentry{数学!代数@\\emph{代数}|see{方程}}{12}\n";
  auto arena_after = [&](int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += line;
    Arena arena;
    ReadResult r = ReadText(arena, text);
    EXPECT_EQ(r.index.entries.size(), 2u);
    EXPECT_EQ(r.index.entries[0].level.size(), 2u);  // the entry, then the parent it added
    EXPECT_EQ(r.index.entries[0].pagelist.size(), static_cast<size_t>(lines));
    return arena.used();
  };
  // Strings and page numbers are kept once, not per line.
  const int n = 10000;
  EXPECT_LE(arena_after(2 * n) - arena_after(n), n * sizeof(Page) * 11 / 10);
}

TEST(ReadIdxFile, DeepEntrySharesItsLevelsWithItsParents) {
  Arena arena;
  const int depth = 5000;
  std::string text = "\\indexentry{";
  for (int i = 0; i < depth; ++i) text += (i ? "!" : "") + std::to_string(i);
  text += "}{1}\n";
  ReadResult r = ReadText(arena, text);
  ASSERT_EQ(r.index.entries.size(), static_cast<size_t>(depth));
  // The entry, then its parents from the longest.
  for (int i = 0; i < depth; ++i) ASSERT_EQ(r.index.entries[i].level.size(), static_cast<size_t>(depth - i));
  EXPECT_EQ(r.index.entries.front().level[4321].key, "4321");
  // One level array for all: copies for each parent would take 400 MB.
  EXPECT_LT(arena.used(), 1u << 20);
}

TEST(CompareIndexEntry, Table) {
  std::vector<IndexEntryLevel> a = {{"a", "a"}}, aA = {{"a", "A"}}, ab = {{"a", "a"}, {"b", "b"}},
                               b = {{"b", "b"}}, a2 = {{"a", "a"}}, empty_key = {{"", ""}},
                               high = {{"\xC3\xA9", "\xC3\xA9"}};
  auto entry = [](const std::vector<IndexEntryLevel>& l) { return IndexEntry{"", l, {}}; };
  struct Case {
    IndexEntry x, y;
    int want;
  } cases[] = {
      {entry(a), entry(a2), 0},  {entry(a), entry(ab), -1},       {entry(ab), entry(a), 1},
      {entry(aA), entry(a), -1}, {entry(aA), entry(ab), -1},      {entry(ab), entry(b), -1},
      {entry(b), entry(high), -1}, {entry(empty_key), entry(a), -1},
      {IndexEntry{"", std::span(ab).first(1), {}}, entry(ab), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareIndexEntry(c.x, c.y), c.want) << DumpLevels(c.x.level) << " vs " << DumpLevels(c.y.level);
    EXPECT_EQ(CompareIndexEntry(c.y, c.x), -c.want);
  }
}

TEST(NewInputIndex, ReadsFilesInOrder) {
  TempDir dir;
  dir.Write("one.idx", "\\indexentry{\"a}{1}\n\\indexentry{b}{2}\n");
  dir.Write("two", "\\indexentry{a}{3}\n\\indexentry{b!c}{x}\n");
  dir.Write("two.idx", "never read");
  InputOptions option;
  option.input = {dir.File("one"), dir.File("two")};
  Arena arena;
  log::Capture cap;
  InputIndex index = NewInputIndex(option, InputStyle{}, arena);
  EXPECT_EQ(cap.text(), "读取输入文件 " + dir.File("one.idx") + " ……\n接受 2 项，拒绝 0 项。\n" +
                            "读取输入文件 " + dir.File("two") + " ……\n接受 2 项，拒绝 0 项。\n");
  EXPECT_EQ(Dump(index), "(a,a) '{\"a}' 1. 3.\n(b,b) '{b}' 2.\n(b,b)(c,c) '{b!c}' x.\n");
}

TEST(NewInputIndex, NoInputGivesAnEmptyIndex) {
  Arena arena;
  log::Capture cap;
  EXPECT_TRUE(NewInputIndex(InputOptions{}, InputStyle{}, arena).entries.empty());
  EXPECT_EQ(cap.text(), "");
}

TEST(NewInputIndex, FailedOpenIsFatal) {
  TempDir dir;
  InputOptions option;
  option.input = {dir.File("book.tex")};
  Arena arena;
  EXPECT_EXIT(NewInputIndex(option, InputStyle{}, arena), testing::ExitedWithCode(1),
              "^open " + dir.File("book.tex") + ": No such file or directory\n$");
  option.input = {dir.File("book")};
  EXPECT_EXIT(NewInputIndex(option, InputStyle{}, arena), testing::ExitedWithCode(1),
              "^open " + dir.File("book.idx") + ": No such file or directory\n$");
  option.input = {dir.path()};
  // Where a folder opens, its reading starts before it fails.
#ifdef _WIN32
  const std::string kReadStarts = "^";
#else
  const std::string kReadStarts = "读取输入文件 .*\n";
#endif
  EXPECT_EXIT(NewInputIndex(option, InputStyle{}, arena), testing::ExitedWithCode(1),
              kReadStarts + testing_util::FolderReadError(dir.path()) + "\n$");
}

TEST(NewInputIndex, WholeRunFromStandardInput) {
  TempDir dir;
  auto r = RunProgram({"-i", "-q"}, dir.path(), "\\indexentry{a!b}{1}\n\\indexentry{a}{x1}\n\\indexentry{a!b}{2}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("读取输入文件 /dev/stdin ……\n/dev/stdin:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n合并后共 2 项。\n"),
            std::string::npos)
      << r.err;
}

TEST(NewInputIndex, WholeRunReadsTheIdxFile) {
  TempDir dir;
  dir.Write("book.idx", "\\indexentry{a}{1}\n");
  auto r = RunProgram({"book"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("读取输入文件 book.idx ……\n接受 1 项，拒绝 0 项。\n合并后共 1 项。\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace hanzisorter
