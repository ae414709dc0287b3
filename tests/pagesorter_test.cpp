/*
 * Checks how page numbers written as short strings are ranked, compared, paired into ranges and
 * joined. A fixture turns the strings into pages held by its arena, and an entry lists them in
 * input order. Sort puts that list in order in place and returns ranges, Merge joins those ranges,
 * and SortAndMerge must do both in one pass with the same ranges, messages and page list. Ranges
 * are compared as dumped text and messages through a log capture. The passes change the pages they
 * are given, so two runs that are to be compared need pages of their own.
 */
#include "pagesorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "arena.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "style.h"

namespace hanzisorter {
namespace {

// Pages written as "[(|)]number[|encap]": "(3" opens a range at 3, ")6|textbf"
// closes one at 6 with the encap textbf.
class Fixture {
 public:
  // Peels the written form from the outside in: first the mark, then the encap after the bar, and
  // what is left goes to scanPage. So ")6|textbf" becomes PAGE_CLOSE, encap "textbf" and the
  // number 6. Without a mark the page is PAGE_NORMAL, and without a bar the encap stays empty.
  Page* NewPage(std::string_view written) {
    RangeType type = PAGE_NORMAL;
    if (written.starts_with("(")) type = PAGE_OPEN;
    if (written.starts_with(")")) type = PAGE_CLOSE;
    if (type != PAGE_NORMAL) written.remove_prefix(1);
    std::string_view encap;
    if (size_t bar = written.find('|'); bar != std::string_view::npos) {
      encap = written.substr(bar + 1);
      written = written.substr(0, bar);
    }
    std::vector<PageNumber> numbers;
    // A null result means the number was read. "-" separates components, so "2-5" gives two of
    // them. EXPECT is used because ASSERT returns without a value and does not compile in a
    // function that returns a pointer.
    EXPECT_EQ(scanPage(written, "-", &numbers), nullptr) << written;
    // The numbers sit in a local vector and the encap is a view into the caller's string, so both
    // go through the arena for the page to outlast them.
    return arena.New<Page>(arena.SaveArray<PageNumber>(numbers), arena.Save("-"), arena.Save(encap), type);
  }

  // Keeps the pages in the order given, unsorted, so the order seen later is the sorter's work.
  // The input "{x}" is the name that the expected messages quote, as in "条目 {x}". Each call makes
  // new pages, even for the same strings.
  IndexEntry Entry(const std::vector<std::string>& pages) {
    IndexEntry e;
    e.input = "{x}";
    std::vector<Page*> list;
    for (const std::string& p : pages) list.push_back(NewPage(p));
    e.pagelist = arena.SaveArray<Page*>(list);
    return e;
  }

  // The defaults are lenient sorting, joining of plain pages and the precedence "rnaRA". Messages
  // about a bad precedence are written during this call, so a test that wants them must start its
  // capture first.
  PageSorter Sorter(bool strict = false, bool disable_range = false, std::string precedence = "rnaRA") {
    OutputStyle style;
    style.page_precedence = precedence;
    OutputOptions option;
    option.strict = strict;
    option.disable_range = disable_range;
    return NewPageSorter(style, option, arena);
  }

  // Entries and ranges point to pages made here, so a fixture must live as long as the results
  // taken from it.
  Arena arena;
};

std::string DumpPage(const Page& p) {
  // A page made by Empty prints as an empty string. Showing it as "(e)" makes a missing half
  // visible: an opening at 3 without a closing reads "3–(e)". The range type is tested too, so
  // that a page of another type that lost its numbers does not pass for one.
  if (p.rangetype == PAGE_UNKNOWN && p.numbers.empty()) return "(e)";
  return String(p);
}

// "textbf 4–4, 3–6": each range as begin–end, with the begin's encap.
std::string Dump(const std::vector<PageRange>& ranges) {
  std::string s;
  for (const PageRange& r : ranges) {
    if (!s.empty()) s += ", ";
    // An empty begin still has an encap, so a closing without an opening can read "textbf (e)–4".
    if (!r.begin->encap.empty()) s.append(r.begin->encap).append(" ");
    s += DumpPage(*r.begin) + "–" + DumpPage(*r.end);
  }
  return s;
}

// A format's rank is the position of its letter: in "ARanr" n is fourth and gets 3. Letters left
// out get 0, and a repeated letter takes its last position, so "rnr" gives r the rank 2. An
// unknown letter anywhere discards the whole string for the default and logs a message, while an
// empty string is accepted and ranks all formats 0.
TEST(PageSorter, Precedence) {
  struct Case {
    const char* precedence;
    Precedence want;  // by NumFormat: unknown, arabic, r, R, a, A
    const char* log;
  } cases[] = {
      {.precedence = "rnaRA", .want = {0, 1, 0, 3, 2, 4}, .log = ""},
      {.precedence = "ARanr", .want = {0, 3, 4, 1, 2, 0}, .log = ""},
      {.precedence = "nr", .want = {0, 0, 1, 0, 0, 0}, .log = ""},
      {.precedence = "n", .want = {0, 0, 0, 0, 0, 0}, .log = ""},
      {.precedence = "rnr", .want = {0, 1, 2, 0, 0, 0}, .log = ""},
      {.precedence = "", .want = {0, 0, 0, 0, 0, 0}, .log = ""},
      {.precedence = "nrX", .want = {0, 1, 0, 3, 2, 4}, .log = "page_precedence 语法错误，采用默认值\n"},
      {.precedence = "Rn中", .want = {0, 1, 0, 3, 2, 4}, .log = "page_precedence 语法错误，采用默认值\n"},
      {.precedence = "X", .want = {0, 1, 0, 3, 2, 4}, .log = "page_precedence 语法错误，采用默认值\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Must come before the sorter is made, since the syntax message is written while the
    // precedence is read.
    log::Capture cap;
    PageSorter s = f.Sorter(false, false, c.precedence);
    EXPECT_EQ(s.precedence, c.want) << c.precedence;
    EXPECT_EQ(cap.text(), c.log) << c.precedence;
  }
}

// The two options get opposite values and are then swapped, so a mix-up of the two or a value
// stuck at its default fails.
TEST(PageSorter, OptionsAreCopied) {
  Fixture f;
  PageSorter s = f.Sorter(true, false);
  EXPECT_TRUE(s.strict);
  EXPECT_FALSE(s.disable_range);
  s = f.Sorter(false, true);
  EXPECT_FALSE(s.strict);
  EXPECT_TRUE(s.disable_range);
}

// Pages are compatible when they have the same number of components and the same format in each
// place. Diff is then the absolute distance of the last components, if those before them agree:
// 2-5 and 2-6 are 1 apart. If an earlier component differs, as in 2-5 and 3-1, it is MaxInt, so
// such pages never look adjacent. Incompatible pages give -1.
TEST(Page, CompatibleAndDiff) {
  struct Case {
    const char *a, *b;
    bool compatible;
    int64_t diff;
  } cases[] = {
      {.a = "5", .b = "7", .compatible = true, .diff = 2},
      {.a = "7", .b = "5", .compatible = true, .diff = 2},
      {.a = "5", .b = "5", .compatible = true, .diff = 0},
      {.a = "2-5", .b = "2-6", .compatible = true, .diff = 1},
      {.a = "2-5", .b = "3-1", .compatible = true, .diff = MaxInt},
      {.a = "2-5", .b = "6", .compatible = false, .diff = -1},
      {.a = "iv", .b = "4", .compatible = false, .diff = -1},
      {.a = "iv", .b = "v", .compatible = true, .diff = 1},
      {.a = "b", .b = "c", .compatible = false, .diff = -1},  // c is roman
      {.a = "A-1", .b = "B-1", .compatible = true, .diff = MaxInt},
  };
  Fixture f;
  for (const Case& c : cases) {
    Page* a = f.NewPage(c.a);
    Page* b = f.NewPage(c.b);
    EXPECT_EQ(Compatible(*a, *b), c.compatible) << c.a << " " << c.b;
    EXPECT_EQ(Diff(*a, *b), c.diff) << c.a << " " << c.b;
  }
}

// Empty makes a new page that stands for the missing half of a range. It keeps the encap and
// compositor of its model but has no components and the type PAGE_UNKNOWN. Against a page with a
// number it counts as incompatible, hence the -1.
TEST(Page, EmptyPages) {
  Fixture f;
  Page* p = f.NewPage("3|textbf");
  Page* e = Empty(*p, f.arena);
  EXPECT_NE(e, p);
  EXPECT_TRUE(e->numbers.empty());
  EXPECT_EQ(e->encap, "textbf");
  EXPECT_EQ(e->compositor, "-");
  EXPECT_EQ(e->rangetype, PAGE_UNKNOWN);
  EXPECT_EQ(String(*e), "");
  EXPECT_EQ(Diff(*e, *p), -1);
  // Two pages without components are at no distance.
  EXPECT_EQ(Diff(*e, *Empty(*p, f.arena)), 0);
}

// The rank of the format decides before the value, so iv comes before 3 under "rnaRA". Values
// compare as numbers, which puts 2-3 before 2-10, and a page comes before its own subpages, as 2
// before 2-1. Formats of equal rank fall back to their values: under "n", 5 and v tie, and 7
// follows v.
TEST(Page, Cmp) {
  struct Case {
    const char* precedence;
    const char *a, *b;
    int want;  // sign
  } cases[] = {
      {.precedence = "rnaRA", .a = "iv", .b = "3", .want = -1},
      {.precedence = "rnaRA", .a = "3", .b = "b", .want = -1},
      {.precedence = "rnaRA", .a = "b", .b = "II", .want = -1},
      {.precedence = "rnaRA", .a = "II", .b = "B", .want = -1},
      {.precedence = "rnaRA", .a = "3", .b = "2", .want = 1},
      {.precedence = "rnaRA", .a = "2", .b = "2-1", .want = -1},
      {.precedence = "rnaRA", .a = "2-1", .b = "2-1", .want = 0},
      {.precedence = "rnaRA", .a = "2-3", .b = "2-10", .want = -1},
      {.precedence = "n", .a = "5", .b = "v", .want = 0},
      {.precedence = "n", .a = "7", .b = "v", .want = 1},
      {.precedence = "Rn", .a = "II", .b = "1", .want = -1},
      {.precedence = "", .a = "z", .b = "1", .want = 1},
  };
  Fixture f;
  for (const Case& c : cases) {
    PageSorter s = f.Sorter(false, false, c.precedence);
    int64_t got = Cmp(*f.NewPage(c.a), *f.NewPage(c.b), s.precedence);
    // Only the sign of Cmp is part of the contract here. The two tests reduce any size to it: 3
    // gives 1 - 0 = 1, and -2 gives 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << c.precedence << ": " << c.a << " " << c.b;
  }
}

TEST(PageSorter, WorkedExamples) {
  struct Case {
    std::vector<std::string> pages;
    // Strict groups pages by encap before anything else, so "(3" and ")4|textbf" stay two broken
    // halves; lenient sorting pairs them and warns. With disable_range plain pages are not joined,
    // so 1, 2, 3 stay apart, but repeats still collapse and written ranges still join: 3–5 and 6–8
    // become 3–8.
    bool strict, disable_range;
    // The ranges after Sort and after Merge. For "(9", "10", ")11", "12" Sort absorbs 10 into the
    // open range and gives 9–11 and 12–12; Merge joins them to 9–12 because 11 and 12 are one
    // apart. 5 and 7 are two apart and stay separate.
    const char *sorted, *merged;
    const char* log;
  } cases[] = {
      {.pages = {"3", "1", "2", "2", "7"}, .strict = false, .disable_range = false, .sorted = "1–1, 2–2, 2–2, 3–3, 7–7",
       .merged = "1–3, 7–7", .log = ""},
      {.pages = {"7", "8"}, .strict = false, .disable_range = false, .sorted = "7–7, 8–8", .merged = "7–8", .log = ""},
      {.pages = {"(9", "10", ")11", "12"}, .strict = false, .disable_range = false, .sorted = "9–11, 12–12",
       .merged = "9–12", .log = ""},
      {.pages = {"(3", "(4", ")5", ")6"}, .strict = false, .disable_range = false, .sorted = "3–6", .merged = "3–6",
       .log = ""},
      {.pages = {")7"}, .strict = false, .disable_range = false, .sorted = "(e)–7", .merged = "(e)–7",
       .log = "条目 {x} 的页码区间有误，区间末尾 {7} 没有匹配的区间头。\n"},
      {.pages = {"(3"}, .strict = false, .disable_range = false, .sorted = "3–(e)", .merged = "3–(e)",
       .log = "条目 {x} 的页码区间有误，未找到与 {3} 匹配的区间尾。\n"},
      {.pages = {"(3", "4|textbf", ")6"}, .strict = false, .disable_range = false, .sorted = "textbf 4–4, 3–6",
       .merged = "textbf 4–4, 3–6", .log = ""},
      {.pages = {"(3", "4|textbf", ")6"}, .strict = true, .disable_range = false, .sorted = "3–6, textbf 4–4",
       .merged = "3–6, textbf 4–4", .log = ""},
      {.pages = {"1", "2", "3", "(9", ")11", "12"}, .strict = false, .disable_range = true,
       .sorted = "1–1, 2–2, 3–3, 9–11, 12–12", .merged = "1–1, 2–2, 3–3, 9–11, 12–12",
       .log = ""},
      // Further cases.
      {.pages = {"3", "iv", "b", "II", "B"}, .strict = false, .disable_range = false,
       .sorted = "iv–iv, 3–3, b–b, II–II, B–B", .merged = "iv–iv, 3–3, b–b, II–II, B–B", .log = ""},
      {.pages = {"5", "5"}, .strict = false, .disable_range = false, .sorted = "5–5, 5–5", .merged = "5–5", .log = ""},
      {.pages = {"5", "6", "7"}, .strict = false, .disable_range = false, .sorted = "5–5, 6–6, 7–7", .merged = "5–7",
       .log = ""},
      {.pages = {"5", "7"}, .strict = false, .disable_range = false, .sorted = "5–5, 7–7", .merged = "5–5, 7–7",
       .log = ""},
      {.pages = {"2-6", "2-5"}, .strict = false, .disable_range = false, .sorted = "2-5–2-5, 2-6–2-6",
       .merged = "2-5–2-6", .log = ""},
      {.pages = {"2-5", "3-1"}, .strict = false, .disable_range = false, .sorted = "2-5–2-5, 3-1–3-1",
       .merged = "2-5–2-5, 3-1–3-1", .log = ""},
      {.pages = {"6", "2-5"}, .strict = false, .disable_range = false, .sorted = "2-5–2-5, 6–6",
       .merged = "2-5–2-5, 6–6", .log = ""},
      {.pages = {"2-1", "2", "1-9"}, .strict = false, .disable_range = false, .sorted = "1-9–1-9, 2–2, 2-1–2-1",
       .merged = "1-9–1-9, 2–2, 2-1–2-1", .log = ""},
      {.pages = {"3-ii", "3-1", "(3-i", ")3-ii"}, .strict = false, .disable_range = false,
       .sorted = "3-i–3-ii, 3-1–3-1", .merged = "3-i–3-ii, 3-1–3-1", .log = ""},
      {.pages = {"(7", ")8"}, .strict = false, .disable_range = false, .sorted = "7–8", .merged = "7–8", .log = ""},
      {.pages = {")5", ")3"},
       .strict = false,
       .disable_range = false,
       .sorted = "(e)–3, (e)–5",
       .merged = "(e)–5",
       .log = "条目 {x} 的页码区间有误，区间末尾 {3} 没有匹配的区间头。\n"
       "条目 {x} 的页码区间有误，区间末尾 {5} 没有匹配的区间头。\n"},
      {.pages = {"(iv", ")5"}, .strict = false, .disable_range = false, .sorted = "iv–5", .merged = "iv–5",
       .log = "条目 {x} 的页码区间 {iv -- 5} 跨过不同的数字格式\n"},
      {.pages = {"(3|see", "(iv|see", ")6|see", ")7|see"},
       .strict = false,
       .disable_range = false,
       .sorted = "see iv–7",
       .merged = "see iv–7",
       .log = "条目 {x} 的页码区间 see{iv -- 3} 跨过不同的数字格式\n"
       "条目 {x} 的页码区间 see{iv -- 7} 跨过不同的数字格式\n"},
      {.pages = {"(3", ")4|textbf"},
       .strict = false,
       .disable_range = false,
       .sorted = "3–4",
       .merged = "3–4",
       .log = "条目 {x} 的页码区间 {3--} 内 )textbf{4} 命令格式不同，可能丢失信息\n"},
      {.pages = {"(3", "(4|textbf", ")5|textbf", ")6"},
       .strict = false,
       .disable_range = false,
       .sorted = "3–6",
       .merged = "3–6",
       .log = "条目 {x} 的页码区间 {3--} 内 (textbf{4} 命令格式不同，可能丢失信息\n"
       "条目 {x} 的页码区间 {3--} 内 )textbf{5} 命令格式不同，可能丢失信息\n"},
      {.pages = {"(3", "4|textbf"},
       .strict = true,
       .disable_range = false,
       .sorted = "3–(e), textbf 4–4",
       .merged = "3–(e), textbf 4–4",
       .log = "条目 {x} 的页码区间可能有误，区间头 3 没有对应的区间尾\n"},
      {.pages = {"(3", ")4|textbf", "5|textbf"},
       .strict = true,
       .disable_range = false,
       .sorted = "3–(e), textbf (e)–4, textbf 5–5",
       .merged = "3–(e), textbf (e)–4, textbf 5–5",
       .log = "条目 {x} 的页码区间可能有误，区间头 3 没有对应的区间尾\n"
       "条目 {x} 的页码区间有误，区间末尾 textbf{4} 没有匹配的区间头。\n"},
      {.pages = {"1", "2", "3"}, .strict = false, .disable_range = true, .sorted = "1–1, 2–2, 3–3",
       .merged = "1–1, 2–2, 3–3", .log = ""},
      {.pages = {"(3", ")5", "(6", ")8"}, .strict = false, .disable_range = true, .sorted = "3–5, 6–8", .merged = "3–8",
       .log = ""},
      {.pages = {"(3", ")5", "5"}, .strict = false, .disable_range = true, .sorted = "3–5", .merged = "3–5", .log = ""},
      {.pages = {"5", "5", "5|textbf", "5"}, .strict = false, .disable_range = true,
       .sorted = "5–5, 5–5, 5–5, textbf 5–5", .merged = "5–5, textbf 5–5", .log = ""},
      {.pages = {}, .strict = false, .disable_range = false, .sorted = "", .merged = "", .log = ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    PageSorter s = f.Sorter(c.strict, c.disable_range);
    IndexEntry e = f.Entry(c.pages);
    // Started after the sorter is made, so the text holds what the sorting steps write and nothing
    // from reading options.
    log::Capture cap;
    std::vector<PageRange> sorted = Sort(s, e);
    std::string label = testing::PrintToString(c.pages) + (c.strict ? " strict" : "") + (c.disable_range ? " -r" : "");
    EXPECT_EQ(Dump(sorted), c.sorted) << label;
    EXPECT_EQ(cap.text(), c.log) << label;
    std::vector<PageRange> merged = Merge(s, sorted);
    EXPECT_EQ(Dump(merged), c.merged) << label;
    EXPECT_EQ(cap.text(), c.log) << label;  // Merge writes nothing
    // Both steps at once, on pages of their own, with the same page list.
    Fixture g;
    // The first run has already reordered its list and may have changed range types, so the
    // combined pass starts from the same strings in their input order.
    IndexEntry again = g.Entry(c.pages);
    // The capture is still running and its text keeps growing. This length marks where the
    // messages of the combined pass begin.
    size_t logged = cap.text().size();
    std::vector<PageRange> fused;
    SortAndMerge(g.Sorter(c.strict, c.disable_range), again, &fused);
    EXPECT_EQ(Dump(fused), c.merged) << label;
    EXPECT_EQ(cap.text().substr(logged), c.log) << label;
    // Stops here on a mismatch, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(again.pagelist.size(), e.pagelist.size()) << label;
    // The pages themselves are compared as well as the ranges, so that the combined pass leaves
    // the same order, types and encaps behind as the two steps.
    for (size_t i = 0; i < e.pagelist.size(); ++i) {
      EXPECT_EQ(String(*again.pagelist[i]), String(*e.pagelist[i])) << label << " at " << i;
      EXPECT_EQ(again.pagelist[i]->rangetype, e.pagelist[i]->rangetype) << label << " at " << i;
      EXPECT_EQ(again.pagelist[i]->encap, e.pagelist[i]->encap) << label << " at " << i;
    }
  }
}

// Random lists of many shapes (formats, one and two components, encaps,
// repeats, open and close marks, long lists), sorted and joined in one
// pass and, apart, sorted by Cmp first and then through Sort and Merge:
// the same ranges, messages and order.
TEST(PageSorter, SortAndMergeAgreesWithSortThenMerge) {
  // The last eight are not PAGE_NORMAL, or have no key.
  const std::vector<std::string> pool = {
      "1",    "2",        "3",   "5",   "6",    "7",        "9",         "10",        "11",         "2-1",
      "2-2",  "2-3",      "2-5", "3-1", "3-2",  "2-iv",     "2-ii",      "ii",        "iii",        "iv",
      "b",    "d",        "B",   "II",  "III",  "1|textbf", "2|textbf",  "3|see",     "2-2|textbf", "2|aa",
      "4|zz", "99999999", "(4",  ")6",  "(2-1", ")2-3",     "(5|textbf", ")7|textbf", "2-1-1",      "300000000"};
  // A fixed seed gives the same lists on each run, so a failure can be repeated.
  uint64_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential step that relies on unsigned wraparound. The low bits of such a
    // generator repeat after short periods, so the result is taken from the high bits.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  for (const char* precedence : {"rnaRA", "AanRr"}) {
    for (int options = 0; options < 4; ++options) {
      // The counter is read as two bits, which covers the four combinations: 2, for example, is
      // lenient with disable_range on.
      bool strict = options & 1, disable_range = options & 2;
      for (size_t n : {2, 3, 4, 6, 17, 40}) {
        for (int round = 0; round < 60; ++round) {
          // PAGE_NORMAL pages only in a third of the rounds, as most lists are;
          // in another third, ranges that open and close as they should.
          size_t kinds = round % 3 == 0 ? pool.size() : pool.size() - 8;
          std::vector<std::string> pages;
          for (size_t i = 0; i < n; ++i) pages.push_back(pool[next() % kinds]);
          if (round % 3 == 1) {
            // Replaces the first two of every four pages with a pair and leaves the other two
            // plain, inside or outside the range. The bound keeps a pair whole: with 17 pages,
            // index 16 has no partner and stays as drawn.
            for (size_t i = 0; i + 1 < n; i += 4) {
              std::string prefix = next() % 3 == 0 ? "2-" : "";
              std::string encap = next() % 3 == 0 ? "|textbf" : "";
              size_t from = 1 + next() % 9;
              pages[i] = "(" + prefix + std::to_string(from) + encap;
              // The closing shares prefix and encap with its opening and lies 0 to 3 pages after
              // it, so a pair never runs backwards. A distance of 0 gives a range of one page,
              // such as "(4" and ")4".
              pages[i + 1] = ")" + prefix + std::to_string(from + next() % 4) + encap;
            }
          }
          std::string label = testing::PrintToString(pages) + " " + precedence + (strict ? " strict" : "") +
                              (disable_range ? " -r" : "");

          Fixture f;
          PageSorter s = f.Sorter(strict, disable_range, precedence);
          IndexEntry e = f.Entry(pages);
          // The reference order, written out apart from the sorter's own. Strict compares encaps
          // first; lenient sorting uses them only as the last tie-break.
          auto less = [&s, strict](const Page* a, const Page* b) {
            int encap = std::string_view(a->encap).compare(b->encap);
            int64_t c = Cmp(*a, *b, s.precedence);
            if (strict && encap != 0) return encap < 0;
            if (c != 0) return c < 0;
            // On the same page an opening comes first, then plain pages, then a closing. Otherwise
            // ")4" could precede "(4" and both would count as unmatched.
            if (a->rangetype != b->rangetype) return a->rangetype < b->rangetype;
            return !strict && encap < 0;
          };
          // Sort gets a list that is already in order, while SortAndMerge below gets the raw one.
          // Stability keeps pages that tie in their input order.
          std::stable_sort(e.pagelist.begin(), e.pagelist.end(), less);
          log::Capture cap;
          std::vector<PageRange> want = Merge(s, Sort(s, e));
          std::string want_log = cap.text();

          Fixture g;
          PageSorter t = g.Sorter(strict, disable_range, precedence);
          IndexEntry again = g.Entry(pages);
          size_t logged = cap.text().size();
          std::vector<PageRange> got;
          SortAndMerge(t, again, &got);
          EXPECT_EQ(Dump(got), Dump(want)) << label;
          EXPECT_EQ(cap.text().substr(logged), want_log) << label;
          // Ranges of one page are PAGE_NORMAL now: their range types no longer
          // show the order, nor do the encaps that came after them.
          auto coarse = [&t, strict](const Page* a, const Page* b) {
            if (int encap = std::string_view(a->encap).compare(b->encap); strict && encap != 0) return encap < 0;
            return Cmp(*a, *b, t.precedence) < 0;
          };
          // Fails only where a page comes before its predecessor in this order; ties may stand in
          // any order.
          EXPECT_TRUE(std::is_sorted(again.pagelist.begin(), again.pagelist.end(), coarse)) << label;
        }
      }
    }
  }
}

// The result of Sort is dropped because the test is about the list it reorders in place. The roman
// ii leads by its format, and the three pages at 1 stand as opening, plain, closing. The marks are
// still there after Sort, though the range covers one page.
TEST(PageSorter, SortLeavesThePageListSorted) {
  Fixture f;
  PageSorter s = f.Sorter();
  IndexEntry e = f.Entry({"9", "ii", "3", "(1", "1", ")1"});
  Sort(s, e);
  std::vector<std::string> got;
  for (const Page* p : e.pagelist) got.push_back(std::string(String(p->rangetype)) + String(*p));
  EXPECT_EQ(got, (std::vector<std::string>{".ii", "(1", ".1", ")1", ".3", ".9"}));
}

// Once Merge has run, a range that opens and closes on the same page no longer differs from a
// plain page: both its ends are PAGE_NORMAL.
TEST(PageSorter, SamePageRangeBecomesNormal) {
  Fixture f;
  PageSorter s = f.Sorter();
  IndexEntry e = f.Entry({"(4", ")4"});
  std::vector<PageRange> r = Merge(s, Sort(s, e));
  // Must stop the test on failure, as the next lines read the first range.
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].begin->rangetype, PAGE_NORMAL);
  EXPECT_EQ(r[0].end->rangetype, PAGE_NORMAL);
  // A real range keeps its marks.
  e = f.Entry({"(4", ")5"});
  r = Merge(s, Sort(s, e));
  EXPECT_EQ(r[0].begin->rangetype, PAGE_OPEN);
  EXPECT_EQ(r[0].end->rangetype, PAGE_CLOSE);
}

TEST(PageSorter, PrecedenceNLeavesFormatsToRangeTypeAndEncap) {
  Fixture f;
  // With "n" all formats rank 0, so v and 5 meet on the value 5. Under the default precedence v|zz
  // would come before 5|aa by its format, and the tie-breaks would not be reached.
  PageSorter s = f.Sorter(false, false, "n");
  IndexEntry e = f.Entry({"v|zz", "5|aa", "(v|aa"});
  log::Capture cap;  // the open range is broken; only the order matters here
  Sort(s, e);
  std::vector<std::string> got;
  // Mark, number and encap are run together, so "(vaa" is an opening at v with the encap aa.
  for (const Page* p : e.pagelist) got.push_back(std::string(String(p->rangetype)) + String(*p) + std::string(p->encap));
  // v and 5 compare equal: the opening first, then by encap.
  EXPECT_EQ(got, (std::vector<std::string>{"(vaa", ".5aa", ".vzz"}));
}

}  // namespace
}  // namespace hanzisorter
