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
      {.text = "", .log = "接受 0 项，拒绝 0 项。\n", .entries = ""},
      {.text = "\\indexentry{a}{1}\n\\indexentry{b}{1a}\n\\indexentry{c}{2}\n", .log = "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n(c,c) '{c}' 2.\n"},
      // A keyword cut by the line end: its own line is named, the next one read.
      {.text = "\\index\n\\indexentry{a}{1}\n\\indexentry{b}{2}\n", .log = "t.idx:1: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      // A damaged entry costs only itself: named by its first line, and
      // the next line that starts an entry is read.
      {.text = "\\indexentry{a}{1}\n\\indexentry{乙\n\\indexentry{c}{3}\n", .log = "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n(c,c) '{c}' 3.\n"},
      {.text = "\\indexentry{a}{1}\n\\indexentry{b}\n\\indexentry{c}{3}\n", .log = "t.idx:2: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n(c,c) '{c}' 3.\n"},
      {.text = "\\indexentry{a}{1\n\t \\indexentry{c}{3}\n", .log = "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(c,c) '{c}' 3.\n"},
      {.text = "\\indexentry{a} % c\n\\indexentry{b}{2}\n", .log = "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(b,b) '{b}' 2.\n"},
      {.text = "\\indexentry{a\n\\indexentry{b\n\\indexentry{c}{3}", .log = "t.idx:1: 索引项语法错误\nt.idx:2: 索引项语法错误\n接受 1 项，拒绝 2 项。\n",
       .entries = "(c,c) '{c}' 3.\n"},
      // A last line without a line feed.
      {.text = "\\indexentry{a}{1}\n\\indexentry{b}{1a}", .log = "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n"},
      // An entry over several lines is named by its first line; the rest of
      // the line where it failed is skipped.
      {.text = "\\indexentry\n{a}\n{1a} \\indexentry{b}{2}\n\\indexentry{c}{3}", .log = "t.idx:1: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(c,c) '{c}' 3.\n"},
      {.text = "\\indexentry\n{a\nb}\n{1}\n", .log = "接受 1 项，拒绝 0 项。\n",
       .entries = "(a\nb,a\nb) '{a\nb}' 1.\n"},
      // Two entries on one line; then junk, found by the next call.
      {.text = "\\indexentry{a}{1} \\indexentry{b}{2}\n", .log = "接受 2 项，拒绝 0 项。\n",
       .entries = "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      {.text = "\\indexentry{a}{1} junk \\indexentry{x}{9}\n\\indexentry{b}{2}", .log = "t.idx:1: 索引项语法错误\n接受 2 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      // Comments and white space around and inside one entry.
      {.text = "% head\n\n\u3000\\indexentry % c\n  {a}\n%{x}{1}\n {4}  % tail\n", .log = "接受 1 项，拒绝 0 项。\n",
       .entries = "(a,a) '{a}' 4.\n"},
      // A byte-order mark is skipped at the very start, and only there.
      {.text = "\xEF\xBB\xBF\\indexentry{a}{1}\n\\indexentry{b}{2}\n", .log = "接受 2 项，拒绝 0 项。\n",
       .entries = "(a,a) '{a}' 1.\n(b,b) '{b}' 2.\n"},
      {.text = "\\indexentry{a}{1}\n\xEF\xBB\xBF\\indexentry{b}{2}\n", .log = "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n"},
      // The data ends inside an entry: reported and counted.
      {.text = "\\indexentry{a}{1}\n\\indexentry{b!", .log = "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n"},
      {.text = "\\indexentry{a}{1}\n\\indexentry{b}\n\n", .log = "t.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n",
       .entries = "(a,a) '{a}' 1.\n"},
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
        EXPECT_EQ(std::string_view(e.level[0].key).substr(0, 2), "a{");
        EXPECT_EQ(e.level[1].key, "b");
        EXPECT_EQ(e.level[1].text, "B!x|y");
        EXPECT_EQ(e.pagelist[0]->encap, "emph");
        EXPECT_EQ(String(*e.pagelist[0]), "1." + std::string(std::string_view(e.level[0].key).substr(2)));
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
      {.x = entry(a), .y = entry(a2), .want = 0}, {.x = entry(a), .y = entry(ab), .want = -1}, {.x = entry(ab), .y = entry(a), .want = 1},
      {.x = entry(aA), .y = entry(a), .want = -1}, {.x = entry(aA), .y = entry(ab), .want = -1}, {.x = entry(ab), .y = entry(b), .want = -1},
      {.x = entry(b), .y = entry(high), .want = -1}, {.x = entry(empty_key), .y = entry(a), .want = -1},
      {.x = IndexEntry{"", std::span(ab).first(1), {}}, .y = entry(ab), .want = -1},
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
