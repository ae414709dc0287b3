/*
 * Checks the character classes, the comparison, the sort keys and the grouping of the reading,
 * stroke, radical and zhuyin collators. Rules that they share run over kAll, while exact orders
 * and group numbers are spelt out for single collators. Group numbers follow one layout: 0 for
 * symbols, 1 for numbers, 2 to 27 for A to Z, then the collator's own groups from 28. A change to
 * that layout or to the tables therefore shows up in several tests at once.
 */
#include "collator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radical_collator.h"
#include "reading_collator.h"
#include "stroke_collator.h"
#include "style.h"
#include "utf8.h"
#include "zhuyin_collator.h"

namespace hanzisorter {
namespace {

// The collators are const and shared by the tests; kAll points at them, so they must live as long
// as it does.
const ReadingIndexCollator reading;
const StrokeIndexCollator stroke;
const RadicalIndexCollator radical;

struct Named {
  const char* name;
  const IndexCollator* c;
};
const ZhuyinIndexCollator zhuyin;
const Named kAll[] = {{"reading", &reading}, {"stroke", &stroke}, {"radical", &radical}, {"zhuyin", &zhuyin}};

// Takes the first character of s and ignores what follows.
rune R(std::string_view s) { return DecodeRune(s).r; }

// Digits in the wide sense count, such as superscripts, fractions, Roman numerals and circled
// numbers. The Chinese 〇 and 三 do not, so they can be sorted as characters.
TEST(CharacterClasses, IsNumRune) {
  struct Case {
    const char* ch;
    bool want;
  } cases[] = {
      {"7", true}, {"７", true}, {"²", true},  {"½", true},  {"Ⅻ", true}, {"①", true},
      {"〇", false}, {"三", false}, {"a", false}, {"-", false}, {"\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNumRune(R(c.ch)), c.want) << c.ch;
}

// The empty string counts as a number, in line with the empty key in the Numbers group further
// down. One other character is enough to fail, even a decimal point.
TEST(CharacterClasses, IsNumString) {
  EXPECT_TRUE(IsNumString(""));
  EXPECT_TRUE(IsNumString("2024"));
  EXPECT_TRUE(IsNumString("１２"));
  EXPECT_TRUE(IsNumString("½①"));
  EXPECT_FALSE(IsNumString("3D"));
  EXPECT_FALSE(IsNumString("1.5"));
  EXPECT_FALSE(IsNumString("2019年"));
  EXPECT_FALSE(IsNumString("1\xFF"));  // an undecodable byte is U+FFFD
}

TEST(CharacterClasses, RuneCmpIgnoreCases) {
  EXPECT_EQ(RuneCmpIgnoreCases('A', 'a'), 0);
  EXPECT_EQ(RuneCmpIgnoreCases(R("É"), R("é")), 0);
  // The result is a difference and not just a sign: 97 - 98 = -1.
  EXPECT_EQ(RuneCmpIgnoreCases('a', 'B'), 'a' - 'b');
  // 122 - 97 = 25; subtracting the raw codes, 90 - 97, would give the wrong sign.
  EXPECT_EQ(RuneCmpIgnoreCases('Z', 'a'), 'z' - 'a');  // lower-cased before subtracting
}

// Characters in the order each collator gives them; also checks every pair
// in reverse.
TEST(RuneCmp, QuotedOrders) {
  struct Case {
    const IndexCollator* c;
    std::vector<const char*> order;
  } cases[] = {
      {&reading, {"国", "果", "过"}},
      {&reading, {"努", "女"}},
      {&reading, {"阿", "啊", "安"}},
      {&reading, {"中", "忠", "终", "钟"}},
      {&reading, {"z", "一"}},
      {&reading, {"钟", "呣"}},  // the one reading that starts outside ASCII comes last
      {&stroke, {"一", "乙"}},
      {&stroke, {"〇", "乙"}},
      {&stroke, {"丁", "七"}},
      {&stroke, {"己", "已", "巳"}},
      {&stroke, {"乙", "丁", "中"}},  // fewer strokes first
      {&radical, {"一", "丁", "七"}},
      {&radical, {"七", "中"}},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < c.order.size(); ++i) {
      // Takes each later entry and not just the next one, so four characters give six pairs. A
      // comparison that is right for neighbours but not transitive would fail here.
      for (size_t j = i + 1; j < c.order.size(); ++j) {
        EXPECT_LT(c.c->RuneCmp(R(c.order[i]), R(c.order[j])), 0) << c.order[i] << " " << c.order[j];
        EXPECT_GT(c.c->RuneCmp(R(c.order[j]), R(c.order[i])), 0) << c.order[j] << " " << c.order[i];
      }
    }
  }
}

TEST(RuneCmp, SharedRules) {
  for (const Named& n : kAll) {
    SCOPED_TRACE(n.name);
    EXPECT_LT(n.c->RuneCmp('a', 'B'), 0);
    // Case makes no difference to the comparison, so 0 does not mean that two characters are
    // identical.
    EXPECT_EQ(n.c->RuneCmp('A', 'a'), 0);
    EXPECT_LT(n.c->RuneCmp('z', R("一")), 0);  // no table value before a value
    EXPECT_GT(n.c->RuneCmp(R("一"), '~'), 0);
    EXPECT_EQ(n.c->RuneCmp(R("中"), R("中")), 0);
    EXPECT_LT(n.c->RuneCmp('1', 'a'), 0);
  }
}

// The characters' keys order them as the comparison does wherever the keys
// decide: on table values, on word readings (which may be long or end in a
// zero byte), and on characters without a value.
TEST(RuneKey, AgreesWithRuneCmpValues) {
  // Holds its own copy of the value, so that table values and handmade readings can stand in one
  // list.
  struct Char {
    rune r;
    std::string value;
  };
  for (const Named& n : kAll) {
    std::vector<Char> chars;
    for (rune r : {0x41, 0x61, 0x42, 0x7A, 0x30, 0x2A, 0x212A, 0xC9, 0xE9, 0xFFFD, 0x3007, 0x5463, 0x9F98, 0x2A6A5})
      chars.push_back({r, std::string(n.c->RuneValue(r))});
    // The strides of 97 and 997 sample both blocks, giving 216 and 43 characters, to keep the
    // comparison of all pairs quick.
    for (rune r = 0x4E00; r < 0x9FA6; r += 97) chars.push_back({r, std::string(n.c->RuneValue(r))});
    for (rune r = 0x20000; r < 0x2A6D6; r += 997) chars.push_back({r, std::string(n.c->RuneValue(r))});
    for (const char* v : {"zhong1", "zhuang4", "zhuang", "abcdefg", "abcdefgh", "abcdefgi", "abc"})
      chars.push_back({0x4E2D, v});
    // The explicit length keeps the final zero byte, which a plain literal would lose. The value
    // then differs from abc just by a byte that looks like padding.
    chars.push_back({0x4E2D, std::string("abc\0", 4)});
    chars.push_back({0x4E2E, std::string("abc\0", 4)});
    // Long runs of one byte, with lengths that differ by one and neighbouring code points, test
    // where a key of fixed size has to give up or fold the length in.
    chars.push_back({0x4E2D, std::string(130, '\x03')});
    chars.push_back({0x4E2E, std::string(129, '\x04')});
    chars.push_back({0x4E2D, std::string(13, '\x02')});
    chars.push_back({0x4E2E, std::string(12, '\x02')});
    int decided = 0;
    for (const Char& a : chars) {
      RuneOrderKey ka = n.c->RuneKey(a.r, a.value);
      for (const Char& b : chars) {
        RuneOrderKey kb = n.c->RuneKey(b.r, b.value);
        int64_t want = n.c->RuneCmpValues(a.r, a.value, b.r, b.value);
        // Reduced to -1, 0 or 1, since the size of the difference means nothing here.
        want = (want > 0) - (want < 0);
        // Different high parts decide alone. With equal high parts the low parts decide, but just
        // when both keys are exact, and equal low parts then mean a true tie. Any other pair is
        // left to the full comparison and is not counted.
        if (ka.high != kb.high) {
          EXPECT_EQ(want, ka.high < kb.high ? -1 : 1) << n.name << " " << a.r << " " << b.r;
        } else if (ka.exact && kb.exact) {
          EXPECT_EQ(want, (ka.low > kb.low) - (ka.low < kb.low)) << n.name << " " << a.r << " " << b.r;
        } else {
          continue;
        }
        // The list has 286 characters and so 81796 ordered pairs, of which more than 73616 must be
        // decided. Without this floor, keys that decide nothing would pass.
        ++decided;
      }
    }
    // The keys settle nearly every pair of table characters.
    EXPECT_GT(decided, static_cast<int>(chars.size() * chars.size() * 9 / 10)) << n.name;
  }
}

// É is no letter in these collators, and an ideograph counts where the collator has a value for
// it. U+2CEB0 has strokes and a radical but no reading, so the reading collator alone refuses it.
TEST(IsLetter, PerCollator) {
  struct Case {
    rune r;
    bool reading, stroke, radical;
  } cases[] = {
      {'Q', true, true, true},   {'q', true, true, true},    {R("中"), true, true, true},
      {'1', false, false, false}, {'-', false, false, false}, {R("É"), false, false, false},
      {0x2CEB0, false, true, true},  // Extension F: no reading
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reading.IsLetter(c.r), c.reading) << std::hex << c.r;
    EXPECT_EQ(stroke.IsLetter(c.r), c.stroke) << std::hex << c.r;
    EXPECT_EQ(radical.IsLetter(c.r), c.radical) << std::hex << c.r;
  }
}

// Builds an entry with a single level. The span points at the local level, so the entry must not
// outlive this call; just the number is returned.
int64_t GroupOf(const IndexCollator& c, std::string_view key) {
  IndexEntryLevel level{key, key};
  IndexEntry e;
  e.level = std::span<const IndexEntryLevel>(&level, 1);
  return c.Group(e);
}

// Own groups are 27 plus the stroke count or the radical number. 中 has 4 strokes and radical 2,
// hence 31 and 29, while its reading zhong1 puts it under Z, 27. A character without a reading
// falls back to Symbols, 0, in the reading collator.
TEST(Group, KeysInEveryCollator) {
  struct Case {
    const char* key;
    int64_t reading, stroke, radical;
    const char* reading_heading;  // with headings_flag 1
  } cases[] = {
      {"", 1, 1, 1, "Numbers"},
      {"2024", 1, 1, 1, "Numbers"},
      {"１２", 1, 1, 1, "Numbers"},
      {"3D", 0, 0, 0, "Symbols"},
      {"2019年", 0, 0, 0, "Symbols"},
      {"Apple", 2, 2, 2, "A"},
      {"zebra", 27, 27, 27, "Z"},
      {"ÉCOLE", 0, 0, 0, "Symbols"},
      {"中国", 27, 31, 29, "Z"},
      {"〇", 13, 28, 32, "L"},
      {"呣", 14, 35, 57, "M"},      // "ḿ5" folds to m
      {"\xF0\xAC\xBA\xB0", 0, 29, 28, "Symbols"},  // U+2CEB0, Extension F: no reading; 2 strokes, radical 1
      {"\xF0\xAA\x9A\xA5", 27, 91, 239, "Z"},     // 𪚥, 64 strokes, radical 212
      {"\xF0\xB0\xBD\x94", 0, 103, 194, "Symbols"},  // U+30F54: no reading, 76 strokes, radical 167
      {"\xF0\xB1\x81\xAC", 0, 111, 200, "Symbols"},  // U+3106C: 84 strokes, radical 173
  };
  OutputStyle style;
  style.headings_flag = 1;
  std::vector<IndexGroup> groups = reading.InitGroups(style);
  for (const Case& c : cases) {
    EXPECT_EQ(GroupOf(reading, c.key), c.reading) << c.key;
    EXPECT_EQ(GroupOf(stroke, c.key), c.stroke) << c.key;
    EXPECT_EQ(GroupOf(radical, c.key), c.radical) << c.key;
    // Using the group number as the index ties Group to InitGroups: both must number the groups
    // alike.
    EXPECT_EQ(groups[GroupOf(reading, c.key)].name, c.reading_heading) << c.key;
  }
}

// The accent is dropped to find the letter: ḿ counts as m, the 13th letter, so 2 + 12 = 14.
TEST(Group, ReadingGroupOfAccentedReading) {
  EXPECT_EQ(ReadingGroup("ḿ5"), 14);
  EXPECT_EQ(ReadingGroup("zhong1"), 27);
  EXPECT_EQ(ReadingGroup("a1"), 2);
  EXPECT_EQ(ReadingGroup("\xE4\xB8\xAD"), 0);  // no base letter at all
}

// Only the sign matters, not the size: 7 acts as 1 and -3 as -1. With 0 the names are empty, but
// the groups are still there, so the numbering does not shift.
TEST(InitGroups, LatinHeadingsFollowTheSignOfTheFlag) {
  struct Case {
    int64_t flag;
    const char *sym, *num, *a, *z;
  } cases[] = {
      {1, "Symbols", "Numbers", "A", "Z"},
      {7, "Symbols", "Numbers", "A", "Z"},
      {-1, "symbols", "numbers", "a", "z"},
      {-3, "symbols", "numbers", "a", "z"},
      {0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    OutputStyle style;
    style.headings_flag = c.flag;
    for (const Named& n : kAll) {
      std::vector<IndexGroup> g = n.c->InitGroups(style);
      EXPECT_EQ(g[0].name, c.sym) << n.name << " " << c.flag;
      EXPECT_EQ(g[1].name, c.num) << n.name << " " << c.flag;
      EXPECT_EQ(g[2].name, c.a) << n.name << " " << c.flag;
      EXPECT_EQ(g[27].name, c.z) << n.name << " " << c.flag;
      for (const IndexGroup& grp : g) EXPECT_TRUE(grp.items.empty());
    }
  }
}

TEST(InitGroups, ChineseHeadings) {
  OutputStyle style;  // headings_flag 0: the Chinese names are set all the same
  // Symbols, numbers and 26 letters make 28; the reading collator adds no groups of its own.
  EXPECT_EQ(reading.InitGroups(style).size(), 28u);

  std::vector<IndexGroup> s = stroke.InitGroups(style);
  // 28 shared groups and one for each count up to 84 strokes. The radical list below has 28 + 214
  // = 242.
  ASSERT_EQ(s.size(), 112u);
  EXPECT_EQ(s[27].name, "");
  EXPECT_EQ(s[28].name, "1 画");
  EXPECT_EQ(s[37].name, "10 画");
  EXPECT_EQ(s[91].name, "64 画");
  EXPECT_EQ(s[111].name, "84 画");

  std::vector<IndexGroup> r = radical.InitGroups(style);
  ASSERT_EQ(r.size(), 242u);
  EXPECT_EQ(r[28].name, "一部");
  EXPECT_EQ(r[29].name, "丨部");
  // Radical n has index 27 + n. A radical with a simplified form shows both, the second inside its
  // own pair of affixes.
  EXPECT_EQ(r[27 + 120].name, "糸（纟）部");
  EXPECT_EQ(r[27 + 212].name, "龍（龙）部");
  EXPECT_EQ(r[241].name, "龠部");

  // The same style object is changed step by step from here on, so later expectations rest on the
  // settings made before them.
  style.stroke_prefix = "第";
  style.stroke_suffix = "画";
  style.radical_prefix = "[";
  style.radical_suffix = "]";
  style.radical_simplified_prefix = "/";
  style.radical_simplified_suffix = "";
  EXPECT_EQ(stroke.InitGroups(style)[29].name, "第2画");
  r = radical.InitGroups(style);
  EXPECT_EQ(r[27 + 120].name, "[糸/纟]");
  // A radical without a simplified form gets the outer affixes but not the slash.
  EXPECT_EQ(r[28].name, "[一]");

  // Turning the flag off drops the simplified form together with its prefix, although the prefix
  // is still set to a slash.
  style.radical_simplified_flag = 0;
  r = radical.InitGroups(style);
  EXPECT_EQ(r[27 + 120].name, "[糸]");
  EXPECT_EQ(r[28].name, "[一]");
}

}  // namespace
}  // namespace hanzisorter
