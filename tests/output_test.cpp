/*
 * Tests how an index becomes bytes, from the page list of one item up to a file on disk. The tests
 * build pages, ranges, items and groups by hand, pass them to writePage, WriteIndex or Output, and
 * compare the complete text. In memory the text goes through an EncodingWriter, which buffers and
 * encodes it for a sink, so Flush has to run before the sink is read. Ranges, items and the index
 * refer to other objects by address, so the pages, ranges and styles must outlive what is built on
 * them.
 */
#include "output.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "encoding.h"
#include "log.h"
#include "options.h"
#include "run_program.h"
#include "style.h"
#include "test_util.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

namespace fs = std::filesystem;

// Holds the pages of one test: ranges refer to them by pointer.
class Pages {
 public:
  Page* Make(std::vector<PageNumber> numbers, RangeType type = PAGE_NORMAL, std::string_view encap = "") {
    numbers_.push_back(std::move(numbers));
    // The "-" joins the parts of a composite page number: {2, 5} prints as 2-5.
    pages_.push_back(Page{numbers_.back(), "-", encap, type});
    return &pages_.back();
  }
  Page* Arabic(int64_t n, RangeType type = PAGE_NORMAL, std::string_view encap = "") {
    return Make({{NUM_ARABIC, n}}, type, encap);
  }
  // The placeholder that stands for the missing end of a broken range.
  Page* Placeholder() { return Make({}, PAGE_UNKNOWN); }

 private:
  // A deque leaves its elements in place on push_back. In a growing vector they would move, and
  // ranges made earlier would point to freed memory.
  std::deque<std::vector<PageNumber>> numbers_;
  std::deque<Page> pages_;
};

PageRange R(Page* begin, Page* end) { return {begin, end}; }
// A single page is a range whose two ends are the same pointer.
PageRange R(Page* single) { return {single, single}; }

Encoder& Utf8Encoder() {
  // The static keeps the pair for the rest of the run, so the reference returned stays valid after
  // the call.
  static ConverterPair pair = [] {
    ConverterPair p;
    FindEncoding("utf-8", &p);
    return p;
  }();
  return *pair.encoder;
}

std::string PageList(int64_t level, const std::vector<PageRange>& ranges, const OutputStyle& style) {
  StringWriter sink;
  EncodingWriter out(sink, Utf8Encoder());
  writePage(out, level, ranges, style);
  // Flush hands the sink what is still buffered and returns null on success; without it a short
  // text would be missing from sink.data.
  EXPECT_EQ(out.Flush(), nullptr);
  return sink.data;
}

TEST(WritePage, DefaultStyle) {
  Pages p;
  OutputStyle style;
  // Two neighbouring pages that were merely joined print as a list, "7, 8", while the same two
  // marked as open and close print as a range, "7--8". The encap comes from the begin page and
  // wraps the whole range. A placeholder prints as nothing, so just the dash shows which end is
  // absent. Letters count from 1, so 2 is b.
  struct Case {
    const char* name;
    std::vector<PageRange> ranges;
    std::string want;
  } cases[] = {
      {.name = "none", .ranges = {}, .want = ""},
      {.name = "joined ranges and a single page",
       .ranges = {R(p.Arabic(1), p.Arabic(3)), R(p.Arabic(7)), R(p.Arabic(9), p.Arabic(12))},
       .want = ", 1--3, 7, 9--12"},
      {.name = "two joined single pages", .ranges = {R(p.Arabic(7), p.Arabic(8))}, .want = ", 7, 8"},
      {.name = "explicit range of two pages", .ranges = {R(p.Arabic(7, PAGE_OPEN), p.Arabic(8, PAGE_CLOSE))},
       .want = ", 7--8"},
      {.name = "encap single page", .ranges = {R(p.Arabic(15, PAGE_NORMAL, "textbf"))}, .want = ", \\textbf{15}"},
      {.name = "encap two joined pages",
       .ranges = {R(p.Arabic(7, PAGE_NORMAL, "textbf"), p.Arabic(8, PAGE_NORMAL, "textbf"))},
       .want = ", \\textbf{7, 8}"},
      {.name = "encap explicit range",
       .ranges = {R(p.Arabic(3, PAGE_OPEN, "textbf"), p.Arabic(6, PAGE_CLOSE, "textbf"))},
       .want = ", \\textbf{3--6}"},
      {.name = "placeholder begin", .ranges = {R(p.Placeholder(), p.Arabic(7, PAGE_CLOSE))}, .want = ", --7"},
      {.name = "placeholder end", .ranges = {R(p.Arabic(3, PAGE_OPEN), p.Placeholder())}, .want = ", 3--"},
      {.name = "composite pages",
       .ranges = {R(p.Make({{NUM_ARABIC, 2}, {NUM_ARABIC, 5}}), p.Make({{NUM_ARABIC, 2}, {NUM_ARABIC, 7}}))},
       .want = ", 2-5--2-7"},
      {.name = "lower roman", .ranges = {R(p.Make({{NUM_ROMAN_LOWER, 4}}), p.Make({{NUM_ROMAN_LOWER, 6}}))},
       .want = ", iv--vi"},
      {.name = "upper roman single", .ranges = {R(p.Make({{NUM_ROMAN_UPPER, 12}}))}, .want = ", XII"},
      {.name = "letter single", .ranges = {R(p.Make({{NUM_ALPH_LOWER, 2}}))}, .want = ", b"},
      {.name = "end page's encap plays no part",
       .ranges = {R(p.Arabic(3, PAGE_OPEN), p.Arabic(6, PAGE_CLOSE, "textbf"))},
       .want = ", 3--6"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageList(0, c.ranges, style), c.want) << c.name;
}

TEST(WritePage, DelimitersByLevel) {
  Pages p;
  OutputStyle style;
  // Distinct markers show which delimiter was chosen and where it went.
  style.delim_0 = "<0>";
  style.delim_1 = "<1>";
  style.delim_2 = "<2>";
  style.delim_n = "<n>";
  style.delim_r = "<r>";
  style.delim_t = "<t>";
  std::vector<PageRange> one = {R(p.Arabic(5))};
  std::vector<PageRange> three = {R(p.Arabic(1), p.Arabic(2)), R(p.Arabic(4)), R(p.Arabic(6), p.Arabic(9))};
  EXPECT_EQ(PageList(0, one, style), "<0>5<t>");
  EXPECT_EQ(PageList(1, one, style), "<1>5<t>");
  EXPECT_EQ(PageList(2, one, style), "<2>5<t>");
  // There is no opening delimiter for level 3, but the pages and delim_t are still written.
  EXPECT_EQ(PageList(3, one, style), "5<t>");
  // Pages 1 and 2 are joined and too close for a dash, so delim_n separates them just as it
  // separates ranges; 6 to 9 takes delim_r. delim_t closes the list once.
  EXPECT_EQ(PageList(1, three, style), "<1>1<n>2<n>4<n>6<r>9<t>");
  // An empty list drops the opening delimiter and delim_t as well.
  EXPECT_EQ(PageList(2, {}, style), "");
}

TEST(WritePage, Suffixes) {
  Pages p;
  // The arguments are the suffixes for two pages, three pages and more; an empty one counts as not
  // set.
  auto styled = [](std::string s2, std::string s3, std::string sm) {
    OutputStyle style;
    style.suffix_2p = std::move(s2);
    style.suffix_3p = std::move(s3);
    style.suffix_mp = std::move(sm);
    return style;
  };
  PageRange arabic13 = R(p.Arabic(1), p.Arabic(3));
  PageRange arabic78 = R(p.Arabic(7), p.Arabic(8));
  PageRange arabic912 = R(p.Arabic(9), p.Arabic(12));
  PageRange open78 = R(p.Arabic(7, PAGE_OPEN), p.Arabic(8, PAGE_CLOSE));
  // 2-5 and 3-1 differ before their last part, so no number of pages between them can be told; the
  // row names call this distance MaxInt.
  PageRange far = R(p.Make({{NUM_ARABIC, 2}, {NUM_ARABIC, 5}}), p.Make({{NUM_ARABIC, 3}, {NUM_ARABIC, 1}}));
  // The placeholder has no number to measure a distance to, so this range keeps its dash whatever
  // suffixes are set.
  PageRange broken = R(p.Arabic(3, PAGE_OPEN), p.Placeholder());
  // A suffix replaces the dash and the end page, chosen by end minus begin. 7 to 8 is 1 and takes
  // suffix_2p, giving "7f.". 1 to 3 is 2 and takes suffix_3p, or suffix_mp if that is empty. 9 to
  // 12 is 3 and goes straight to suffix_mp. If no fitting suffix is set, the full range is
  // printed.
  struct Case {
    const char* name;
    OutputStyle style;
    std::vector<PageRange> ranges;
    std::string want;
  } cases[] = {
      {.name = "f. and ff.", .style = styled("f.", "", "ff."), .ranges = {arabic13, arabic78, arabic912},
       .want = ", 1ff., 7f., 9ff."},
      {.name = "explicit range of two pages takes suffix_2p", .style = styled("f.", "", ""), .ranges = {open78},
       .want = ", 7f."},
      {.name = "distance 2 prefers suffix_3p", .style = styled("", "t.", "ff."), .ranges = {arabic13}, .want = ", 1t."},
      {.name = "distance 3 skips suffix_3p", .style = styled("", "t.", "ff."), .ranges = {arabic912}, .want = ", 9ff."},
      {.name = "distance 2 without suffixes", .style = styled("f.", "", ""), .ranges = {arabic13}, .want = ", 1--3"},
      {.name = "distance MaxInt takes suffix_mp", .style = styled("", "t.", "ff."), .ranges = {far},
       .want = ", 2-5ff."},
      {.name = "distance MaxInt without suffix_mp", .style = styled("f.", "t.", ""), .ranges = {far},
       .want = ", 2-5--3-1"},
      {.name = "incompatible ends ignore the suffixes", .style = styled("f.", "t.", "ff."), .ranges = {broken},
       .want = ", 3--"},
  };
  for (const Case& c : cases) EXPECT_EQ(PageList(0, c.ranges, c.style), c.want) << c.name;
}

// A style in which every piece of the index text is recognisable.
OutputStyle MarkedStyle() {
  OutputStyle style;
  style.preamble = "<pre>";
  style.postamble = "<post>";
  style.group_skip = "<skip>";
  style.heading_prefix = "<h>";
  style.heading_suffix = "</h>";
  style.item_0 = "<0>";
  style.item_1 = "<1>";
  style.item_2 = "<2>";
  // The two-character fields serve a step one level down: item_01 follows a level 0 item with
  // pages and item_x1 one without, and item_12 and item_x2 do the same below level 1. Staying on a
  // level or going back up takes the plain field of the new level.
  style.item_01 = "<01>";
  style.item_x1 = "<x1>";
  style.item_12 = "<12>";
  style.item_x2 = "<x2>";
  // One delimiter is enough for these tests, as DelimitersByLevel tells the levels apart.
  style.delim_0 = style.delim_1 = style.delim_2 = ",";
  return style;
}

std::string IndexText(const OutputIndex& o) {
  StringWriter sink;
  EncodingWriter out(sink, Utf8Encoder());
  WriteIndex(out, o);
  EXPECT_EQ(out.Flush(), nullptr);
  return sink.data;
}

TEST(WriteIndex, ItemPrefixes) {
  Pages p;
  PageRange page = R(p.Arabic(1));
  auto item = [&](int32_t level, const char* text, bool pages) {
    IndexItem it{level, text, {}};
    // The item gets a pointer and a length, so the items share the one local page, which has to
    // outlive them.
    if (pages) it.page = {&page, 1};
    return it;
  };
  OutputStyle style = MarkedStyle();
  struct Case {
    const char* name;
    std::vector<IndexItem> items;
    std::string want;
    // In the last row "deep" is logged and left out, yet it changes what follows: "b" gets <1>,
    // where directly after "a" with its pages it would get <01>.
    std::string want_log;
  } cases[] = {
      {.name = "level 0 after anything", .items = {item(2, "a", false), item(0, "b", false)}, .want = "<2>a<0>b",
       .want_log = ""},
      {.name = "level 1 after level 0 with pages", .items = {item(0, "a", true), item(1, "b", false)},
       .want = "<0>a,1<01>b", .want_log = ""},
      {.name = "level 1 after level 0 without pages", .items = {item(0, "a", false), item(1, "b", false)},
       .want = "<0>a<x1>b", .want_log = ""},
      {.name = "level 1 after level 1", .items = {item(0, "a", true), item(1, "b", true), item(1, "c", false)},
       .want = "<0>a,1<01>b,1<1>c", .want_log = ""},
      {.name = "level 1 after level 2", .items = {item(1, "a", false), item(2, "b", true), item(1, "c", false)},
       .want = "<1>a<x2>b,1<1>c", .want_log = ""},
      {.name = "level 2 after level 1 with pages", .items = {item(1, "a", true), item(2, "b", false)},
       .want = "<1>a,1<12>b", .want_log = ""},
      {.name = "level 2 after level 1 without pages", .items = {item(1, "a", false), item(2, "b", false)},
       .want = "<1>a<x2>b", .want_log = ""},
      {.name = "level 2 after level 2", .items = {item(2, "a", true), item(2, "b", false)}, .want = "<2>a,1<2>b",
       .want_log = ""},
      {.name = "too deep items are left out and still count as last",
       .items = {item(0, "a", true), item(3, "deep", true), item(1, "b", false), item(2, "c", false),
        item(4, "deeper", false), item(2, "d", false)},
       .want = "<0>a,1<1>b<x2>c<2>d",
       .want_log = "索引项“deep”层次数过深，忽略此项\n索引项“deeper”层次数过深，忽略此项\n"},
  };
  for (Case& c : cases) {
    OutputIndex o;
    o.style = &style;
    // The items are moved out of the row, which is why the loop variable isn't const and a row can
    // be written just once.
    o.groups.push_back(IndexGroup{"", std::move(c.items)});
    // A new capture for each row keeps the messages of one row out of the next comparison.
    log::Capture cap;
    EXPECT_EQ(IndexText(o), "<pre>" + c.want + "<post>") << c.name;
    EXPECT_EQ(cap.text(), c.want_log) << c.name;
  }
}

TEST(WriteIndex, GroupsAndHeadings) {
  OutputStyle style = MarkedStyle();
  OutputIndex o;
  o.style = &style;
  // Empty groups before, between and after the written ones leave no trace.
  o.groups = {IndexGroup{"S", {}}, IndexGroup{"A", {IndexItem{0, "apple", {}}}}, IndexGroup{"B", {}},
              IndexGroup{"C", {IndexItem{0, "cat", {}}, IndexItem{0, "cow", {}}}}, IndexGroup{"Z", {}}};
  // Any flag but 0 turns headings on, whatever its sign or size. The skip stands between written
  // groups, so the empty group B between A and C doesn't double it.
  struct Case {
    int64_t flag;
    std::string want;
  } cases[] = {
      {.flag = 0, .want = "<pre><0>apple<skip><0>cat<0>cow<post>"},
      {.flag = 1, .want = "<pre><h>A</h><0>apple<skip><h>C</h><0>cat<0>cow<post>"},
      {.flag = -1, .want = "<pre><h>A</h><0>apple<skip><h>C</h><0>cat<0>cow<post>"},
      {.flag = 7, .want = "<pre><h>A</h><0>apple<skip><h>C</h><0>cat<0>cow<post>"},
  };
  for (const Case& c : cases) {
    // The index holds the address of this style, so the new flag takes effect without rebuilding
    // it.
    style.headings_flag = c.flag;
    EXPECT_EQ(IndexText(o), c.want) << c.flag;
  }
}

TEST(WriteIndex, NoItemsGivesPreambleAndPostamble) {
  OutputStyle style;
  OutputIndex o;
  o.style = &style;
  // However many empty groups there are, no skip or heading may come between the preamble and the
  // postamble.
  o.groups.resize(28);
  EXPECT_EQ(IndexText(o), "\\begin{theindex}\n\n\n\\end{theindex}\n");
}

TEST(WriteIndex, LongIndexCrossesBuffers) {
  OutputStyle style;
  // Texts longer than the writer's buffer, between short ones.
  style.preamble = "\\begin{theindex}" + std::string(300000, '%') + "\n";
  style.postamble = std::string(700000, '%');
  OutputIndex o;
  o.style = &style;
  Pages p;
  std::vector<std::string> texts;
  // Items point into this container, so it has to be one that doesn't move its elements as it
  // grows.
  std::deque<PageRange> ranges;
  // The texts are finished before the first item is made, because a growing vector moves its
  // strings and breaks references to them.
  for (int i = 0; i < 20000; ++i) texts.push_back("条目" + std::to_string(i));
  IndexGroup group;
  std::string want = style.preamble;
  for (int i = 0; i < 20000; ++i) {
    ranges.push_back(R(p.Arabic(i)));
    group.items.push_back(IndexItem{0, texts[i], {&ranges.back(), 1}});
    // With the default style entry 7 reads as item_0, 条目7 and ", 7".
    want += style.item_0 + texts[i] + ", " + std::to_string(i);
  }
  want += style.postamble;
  o.groups.push_back(std::move(group));
  std::string got = IndexText(o);
  // The bound is 1,048,576 bytes. The two long texts supply a million, so the entries must add the
  // rest; the check keeps the test from shrinking unnoticed to a size that proves little.
  ASSERT_GT(got.size(), 4 * 256 * 1024u);
  EXPECT_EQ(got, want);
}

// Keeps every write apart, so that two runs can be compared drain by drain.
class ChunkWriter : public ByteWriter {
 public:
  const Error* Write(std::string_view bytes) override {
    // The bytes are copied, as the view is good just for the call and the writer reuses its
    // buffer.
    chunks.emplace_back(bytes);
    return nullptr;
  }
  std::vector<std::string> chunks;
};

// Text written straight into the buffer must leave it at the same points as
// the same pieces written one by one: what an encoder logs, and where a
// failing disk stops the run, depend on them.
TEST(WriteIndex, DrainsWhereSeparateWritesWould) {
  Pages p;
  Page* compound = p.Make({{NUM_ARABIC, 4}, {NUM_ARABIC, 167}});
  Page* compound_end = p.Make({{NUM_ARABIC, 4}, {NUM_ARABIC, 171}});
  // In roman numerals this is mmmdccclxxxviii, fifteen letters and the longest below 4000, so it
  // tests the room a number may need.
  Page* roman = p.Make({{NUM_ROMAN_LOWER, 3888}});
  Page* letter = p.Make({{NUM_ALPH_UPPER, 7}, {NUM_ARABIC, 101}});
  std::vector<PageRange> first = {R(p.Arabic(5)), R(p.Arabic(7), p.Arabic(8)), R(p.Arabic(9), p.Arabic(12)),
                                  R(p.Arabic(20, PAGE_NORMAL, "textbf"))};
  std::vector<PageRange> second = {R(compound, compound_end), R(roman), R(letter),
                                   R(p.Arabic(3, PAGE_OPEN, "see{数学}"), p.Arabic(30, PAGE_CLOSE)),
                                   R(p.Arabic(40, PAGE_OPEN), p.Placeholder())};
  // The largest value has 19 digits, and the negative one adds a sign.
  std::vector<PageRange> third = {R(p.Arabic(INT64_MAX)), R(p.Arabic(-3))};
  IndexGroup group{"", {IndexItem{0, "代数学基础", first}, IndexItem{1, "linear algebra", second},
                        IndexItem{1, "群", {}}, IndexItem{2, "环", third}, IndexItem{0, "x", third}}};
  // The default texts, and texts longer than the writer pads, with suffixes.
  OutputStyle terse;
  terse.delim_t = "<t>";
  terse.delim_2 = ";; ";
  OutputStyle wordy = terse;
  wordy.item_0 = "\n  \\item\\hspace*{2em}[first] ";
  wordy.delim_n = ",\\hspace{0.5em plus 1fil} ";
  wordy.encap_prefix = "\\hzsencapsulated";
  wordy.suffix_2p = "\\,f.";
  wordy.suffix_mp = "\\,ff.";
  // Taken by value, so that the preamble and postamble can be changed for the test without
  // touching the originals.
  for (OutputStyle style : {terse, wordy}) {
    // Without a postamble the text after the fill is item lines alone, which the size check at the
    // end measures.
    style.postamble = "";
    OutputIndex o;
    o.style = &style;
    o.groups.push_back(group);

    // The pieces one by one, through the writes that check the room left.
    auto separately = [&](EncodingWriter& out) {
      out.Write(style.preamble);
      // One prefix per item, worked out by hand for levels 0, 1, 1, 2, 0: the first item has
      // pages, hence item_01, and the third has none, hence item_x2. A change to the group's items
      // needs a matching change here.
      const std::string* prefix[] = {&style.item_0, &style.item_01, &style.item_1, &style.item_x2, &style.item_0};
      for (size_t i = 0; i < group.items.size(); ++i) {
        const IndexItem& item = group.items[i];
        out.Write(*prefix[i]);
        out.Write(item.text);
        if (item.page.empty()) continue;
        out.Write(item.level == 0 ? style.delim_0 : item.level == 1 ? style.delim_1 : style.delim_2);
        bool first_range = true;
        for (const PageRange& range : item.page) {
          if (!first_range) out.Write(style.delim_n);
          first_range = false;
          Write(range, out, style);
        }
        out.Write(style.delim_t);
      }
    };
    size_t text_size = 0;
    // Each step lengthens the preamble by one byte and so moves the point where the buffer fills
    // by one byte through the item lines.
    for (size_t fill = EncodingWriter::kBufferSize - 700; fill <= EncodingWriter::kBufferSize; ++fill) {
      style.preamble = std::string(fill, '%');
      ChunkWriter want_sink, got_sink;
      EncodingWriter want(want_sink, Utf8Encoder());
      separately(want);
      EXPECT_EQ(want.Flush(), nullptr);
      EncodingWriter got(got_sink, Utf8Encoder());
      WriteIndex(got, o);
      EXPECT_EQ(got.Flush(), nullptr);
      // The lists of chunks are compared, not the joined text, so the same bytes cut at another
      // point fail.
      ASSERT_EQ(got_sink.chunks, want_sink.chunks) << fill;
      // After the loop this holds the value for the largest fill, where the preamble alone takes
      // up kBufferSize and the last chunk is the item lines. At 700 bytes or more, the range of
      // fills would no longer reach through all of them.
      text_size = want_sink.chunks.back().size();
    }
    // The fills put a drain before every byte of the item lines.
    EXPECT_LT(text_size, 700u);
  }
}

// Holds ASCII only, like an encoding that lacks most characters.
class AsciiEncoder : public Encoder {
 public:
  // Nothing is carried from one call to the next, so there is nothing to reset.
  void Reset() override {}
  EncodeResult Encode(std::string_view utf8, std::string* out) override {
    for (size_t i = 0; i < utf8.size(); ++i) {
      // Where char is signed, a byte from 0x80 up is negative and would pass for ASCII without the
      // cast.
      if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
        DecodedRune d = DecodeRune(utf8.substr(i));
        // Encoding stops at the first character it can't hold and reports its offset, code point
        // and length in bytes. For "ab中cd" that is 2, U+4E2D and 3, with "ab" already in out, so
        // the writer can put "?" and go on at byte 5.
        return {i, false, d.r, d.size};
      }
      out->push_back(utf8[i]);
    }
    return {utf8.size(), true, 0, 0};
  }
};

TEST(EncodingWriter, UnencodableCharacterBecomesQuestionMark) {
  AsciiEncoder ascii;
  StringWriter sink;
  EncodingWriter out(sink, ascii);
  log::Capture cap;
  out.Write("ab中cd");
  out.Write("é𠀀x");
  EXPECT_EQ(out.Flush(), nullptr);
  EXPECT_EQ(sink.data, "ab?cd??x");
  EXPECT_EQ(cap.text(),
            "字符“中”（U+4E2D）无法用输出编码表示，以“?”代替\n"
            "字符“é”（U+00E9）无法用输出编码表示，以“?”代替\n"
            "字符“𠀀”（U+20000）无法用输出编码表示，以“?”代替\n");
}

class FailingWriter : public ByteWriter {
 public:
  const Error* Write(std::string_view) override {
    ++calls;
    // The address of the member is returned, so the test can check that the very same error comes
    // back; the sink has to outlive the writer.
    return &error;
  }
  Error error{"write x.ind: No space left on device"};
  int calls = 0;
};

TEST(EncodingWriter, KeepsTheFirstErrorAndStopsWriting) {
  FailingWriter sink;
  EncodingWriter out(sink, Utf8Encoder());
  // A million bytes don't fit in the buffer, so the sink is called, and fails, inside this loop.
  for (int i = 0; i < 100000; ++i) out.Write("0123456789");
  // Read before Flush, so the error must already have been kept from a write in the loop.
  EXPECT_EQ(out.error(), &sink.error);
  EXPECT_EQ(out.Flush(), &sink.error);
  // One call in total means that the text after the failure was dropped and that Flush didn't try
  // again.
  EXPECT_EQ(sink.calls, 1);
}

using testing_util::ReadFile;

// Gives each test its own folder and an index with the single item 数学. A test sets option_.output,
// calls Output and compares the file with kWant.
class OutputFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_util::PathOf(tmp_.path());
    fs::create_directories(dir_);
    FindEncoding("utf-8", &pair_);
    option_.encoder = pair_.encoder;
    index_.style = &style_;
    // The index keeps the addresses of style_ and option_, so an output name set later by a test
    // is seen through it too.
    index_.option = &option_;
    index_.groups.push_back(IndexGroup{"", {IndexItem{0, "数学", {}}}});
  }
  // The item has no pages, so no delimiter follows it, and the unnamed group gets no heading in
  // the default style.
  static constexpr const char* kWant = "\\begin{theindex}\n\n  \\item 数学\n\n\\end{theindex}\n";
  testing_util::TempDir tmp_;
  fs::path dir_;
  ConverterPair pair_;
  OutputStyle style_;
  OutputOptions option_;
  OutputIndex index_;
};

TEST_F(OutputFile, EmptiesAnExistingFile) {
  fs::path path = dir_ / "book.ind";
  // The old content is longer than the new index, so a file that wasn't emptied would show a tail
  // of x. The stream is a temporary and closes at the end of the statement, before Output runs.
  std::ofstream(path) << std::string(10000, 'x');
  option_.output = path.string();
  Output(index_, option_);
  EXPECT_EQ(ReadFile(path), kWant);
}

TEST_F(OutputFile, CreatesWithModeLessUmask) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and umask: POSIX only";
#else
  fs::path path = dir_ / "book.ind";
  option_.output = path.string();
  // The umask belongs to the whole process, so it is put back right after the call, before a check
  // can leave the test.
  mode_t old = ::umask(027);
  Output(index_, option_);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 0666 less 027 is 0640: the owner reads and writes, the group reads, and others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
}

TEST_F(OutputFile, StandardOutputStaysOpen) {
#ifdef _WIN32
  GTEST_SKIP() << "fcntl on descriptors: POSIX only";
#else
  fs::path path = dir_ / "stdout";
  // Text still waiting in stdout's buffer would otherwise land in the file once the descriptor is
  // redirected.
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  // The output name is left empty here, which stands for standard output.
  Output(index_, option_);
  // fcntl gives -1 for a closed descriptor. This has to be asked before the saved one is put back,
  // which would open it again, and the result is checked afterwards so that a failure message
  // reaches the real output.
  bool open_after = ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_TRUE(open_after);
  EXPECT_EQ(ReadFile(path), kWant);
#endif
}

TEST_F(OutputFile, FullDiskIsFatal) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  // This device can be opened, but writes to it fail for lack of space, so the error comes from
  // writing and not from opening.
  option_.output = "/dev/full";
  // Output ends the process, so it runs in a child. The anchors require the message to be the
  // whole of stderr.
  EXPECT_EXIT(Output(index_, option_), testing::ExitedWithCode(1),
              "^write /dev/full: No space left on device\n$");
#endif
}

TEST_F(OutputFile, UncreatableFileIsFatal) {
  // The folder "missing" is not created, so opening the file fails before anything is written.
  option_.output = testing_util::NameOf(dir_ / "missing" / "book.ind");
  EXPECT_EXIT(Output(index_, option_), testing::ExitedWithCode(1),
              "^open " + option_.output + ": No such file or directory\n$");
}

}  // namespace
}  // namespace hanzisorter
