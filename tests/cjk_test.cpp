/*
 * Checks the character tables behind the collators: readings, stroke sequences, radical with
 * residual strokes, and the list of radicals. Hand-picked rows pin down exact values and special
 * cases, then a sweep over the whole code point range checks the form of the values and that the
 * tables agree on which characters they cover. Lookups return empty values for characters they do
 * not know, so tests look for emptiness before they read a radical. The small helpers turn raw
 * table bytes and code points into readable failure messages.
 */
#include "cjk/cjk.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "utf8.h"

namespace hanzisorter::CJK {
namespace {

// Stroke bytes as digits, so that a sequence reads as in a stroke table.
std::string Digits(std::string_view strokes) {
  // The table stores each stroke kind as a number, not a character, so the byte 2 becomes '2'.
  std::string out;
  for (char c : strokes) out.push_back(static_cast<char>('0' + c));
  return out;
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Pads to four digits at least. A negative value prints as eight digits after the cast, which with
// the prefix and the final zero still fits in the buffer.
std::string Hex(int32_t r) {
  char buf[16];
  snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(r));
  return buf;
}

// The stroke count is the length of the sequence, and it should match radical plus residual: 国 has
// 8 strokes, 3 for radical 31 and 5 more. For 𪚥 the code of 16 strokes four times over gives 64,
// which is 16 for radical 212 plus the residual 48.
TEST(CJKTables, TellingRows) {
  struct Row {
    char32_t r;
    std::string_view reading;
    std::string strokes;
    int radical, residual;
  } rows[] = {
      {U'〇', "ling2", "5", 5, 0},
      {U'一', "yi1", "1", 1, 0},
      {U'丁', "ding1", "12", 1, 1},
      {U'七', "qi1", "15", 1, 1},
      {U'中', "zhong1", "2512", 2, 3},
      {U'了', "le5", "52", 6, 1},
      {U'呣', "ḿ5", "25155414", 30, 5},
      {U'国', "guo2", "25112141", 31, 5},
      {U'己', "ji3", "515", 49, 0},
      {U'已', "yi3", "515", 49, 0},
      {U'巳', "si4", "515", 49, 0},
      // 𠔻 and 𪚥 are four copies of one character: their codes repeat it four times.
      {U'𠔻', "zheng4", Repeat("3211251251511134", 4), 134, 58},
      {U'𪚥', "zhe2", Repeat("4143125111515111", 4), 212, 48},
  };
  for (const Row& row : rows) {
    const auto r = static_cast<int32_t>(row.r);
    SCOPED_TRACE(Hex(r));
    EXPECT_EQ(Readings(r), row.reading);
    EXPECT_EQ(Digits(Strokes(r)), row.strokes);
    RadicalStroke rs = RadicalStrokes(r);
    // An assertion, not an expectation, because the calls below need a value to read.
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs.Radical(), row.radical);
    EXPECT_EQ(rs.Stroke(), row.residual);
    // After two leading bytes the value holds the character itself in UTF-8. UTF-8 bytes sort as
    // code points do, so this tail breaks ties between equal radicals and residuals.
    EXPECT_EQ(rs.value.substr(2), RuneString(r));
  }
}

// The tables write ü as v and turn the tone mark into a final digit, so ǚ in 女 becomes nv3. The
// mark may sit on another vowel than ü, or on a bare n.
TEST(CJKTables, ReadingsFromMandarin) {
  struct Case {
    char32_t r;
    std::string_view reading;
  } cases[] = {
      {U'女', "nv3"},   // ǚ
      {U'绿', "lv4"},   // ǜ
      {U'略', "lve4"},  // ü with the mark on e
      {U'嗯', "n2"},    // ń
      {U'\u3576', "n3"},    // ň
      {U'\U00020BBE', "n4"},    // ǹ
      {U'的', "de5"},   // no mark: the neutral tone
      {U'万', "wan4"},  // the first of several readings
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readings(static_cast<int32_t>(c.r)), c.reading) << Hex(static_cast<int32_t>(c.r));
  }
}

// Where only a total is known, the sequence is that many bytes of kind 6, so its length still
// gives the right stroke group.
TEST(CJKTables, StrokesFromTheDictionary) {
  struct Case {
    char32_t r;
    std::string strokes;
  } cases[] = {
      {U'丁', "12"},                     // the supplementary table over the main one ("hz")
      {U'毵', "541343333115"},           // listed twice in the main table: the code of its 12 strokes
      {U'𠭟', "35444655454"},            // a kind 6 among the others
      {U'\U0002CEB0', "66"},             // not in the dictionary: its total strokes, kind unknown
      {U'\U00030F54', std::string(76, '6')},  // the two largest counts, each its own group
      {U'\U0003106C', std::string(84, '6')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Digits(Strokes(static_cast<int32_t>(c.r))), c.strokes) << Hex(static_cast<int32_t>(c.r));
  }
}

// A simplified radical shares the number of its full form, and a negative residual in the source
// counts as 0.
TEST(CJKTables, RadicalStrokesFromUnicode) {
  struct Case {
    char32_t r;
    int radical, residual;
  } cases[] = {
      {U'绿', 120, 8},             // simplified radical 120'
      {U'王', 96, 0},              // 96.-1: fewer strokes than 玉
      {U'\U0003106C', 173, 76},    // the largest residual
      {U'\U0002CEB0', 1, 1},       // Extension F
      {U'\U0002F800', 1, 6},       // compatibility supplement
  };
  for (const Case& c : cases) {
    const auto r = static_cast<int32_t>(c.r);
    RadicalStroke rs = RadicalStrokes(r);
    ASSERT_FALSE(rs.empty()) << Hex(r);
    EXPECT_EQ(rs.Radical(), c.radical) << Hex(r);
    EXPECT_EQ(rs.Stroke(), c.residual) << Hex(r);
  }
}

TEST(CJKTables, RadicalStrokeValuesOrderByRadicalResidualCodePoint) {
  // 一 (1, 0); 丁 七 and an Extension F character (1, 1); 玉 王 (96, 0).
  const char32_t order[] = {U'一', U'丁', U'七', U'\U0002CEB0', U'玉', U'王'};
  // Comparing neighbours is enough, since byte order is transitive. 丁 and 七 tie on (1, 1), so
  // U+4E01 comes before U+4E03.
  for (size_t i = 1; i < std::size(order); ++i) {
    EXPECT_LT(RadicalStrokes(static_cast<int32_t>(order[i - 1])).value,
              RadicalStrokes(static_cast<int32_t>(order[i])).value)
        << Hex(static_cast<int32_t>(order[i]));
  }
}

// With equal strokes, radical and residual, the code points U+5DF1, U+5DF2 and U+5DF3 alone decide
// the order of the three.
TEST(CJKTables, LookalikesDifferOnlyInCodePoint) {
  const int32_t ji = U'己', yi = U'已', si = U'巳';
  EXPECT_EQ(Strokes(ji), Strokes(yi));
  EXPECT_EQ(Strokes(yi), Strokes(si));
  for (int32_t r : {yi, si}) {
    EXPECT_EQ(RadicalStrokes(r).Radical(), RadicalStrokes(ji).Radical());
    EXPECT_EQ(RadicalStrokes(r).Stroke(), RadicalStrokes(ji).Stroke());
  }
  EXPECT_LT(RadicalStrokes(ji).value, RadicalStrokes(yi).value);
  EXPECT_LT(RadicalStrokes(yi).value, RadicalStrokes(si).value);
}

// Lookups must take any 32-bit value, also negative ones and those past U+10FFFF. The loop stops
// just short of 〇, U+3007, which has entries.
TEST(CJKTables, NothingOutsideTheIdeographs) {
  std::vector<int32_t> none = {INT32_MIN, -1, 0x110000, INT32_MAX};
  for (int32_t r = 0; r < 0x3007; ++r) none.push_back(r);
  // Private-use code points, which some stroke tables list.
  for (int32_t r = 0xE815; r <= 0xE864; ++r) none.push_back(r);
  for (int32_t r : none) {
    EXPECT_TRUE(Readings(r).empty()) << Hex(r);
    EXPECT_TRUE(Strokes(r).empty()) << Hex(r);
    EXPECT_TRUE(RadicalStrokes(r).empty()) << Hex(r);
  }
}

// One to six lower-case letters and a tone digit, so zhuang4 with 7 bytes is the longest shape
// allowed. 呣 is tested first because the bytes of ḿ would fail the letter check.
bool WellFormedReading(int32_t r, std::string_view s) {
  if (r == U'呣') return s == "ḿ5";
  if (s.size() < 2 || s.size() > 7 || s.back() < '1' || s.back() > '5') return false;
  for (char c : s.substr(0, s.size() - 1)) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// Out-of-range bytes fail whether char is signed or not: 0xFF is then either below 1 or above 6.
bool WellFormedStrokes(std::string_view s) {
  if (s.empty() || s.size() > MAX_STROKE) return false;
  for (char c : s) {
    if (c < 1 || c > 6) return false;
  }
  return true;
}

// Walks through all code points, surrogates and unassigned ones too. A reading requires strokes
// and a radical, while strokes and a radical require each other; that is why the last two totals
// are equal.
TEST(CJKTables, EveryValueIsWellFormedAndKeysAgree) {
  int readings = 0, strokes = 0, radical_strokes = 0;
  for (int32_t r = 0; r <= 0x10FFFF; ++r) {
    std::string_view reading = Readings(r), stroke = Strokes(r);
    RadicalStroke rs = RadicalStrokes(r);
    if (!reading.empty()) {
      ++readings;
      EXPECT_TRUE(WellFormedReading(r, reading)) << Hex(r) << " " << reading;
      EXPECT_FALSE(stroke.empty()) << Hex(r);
      EXPECT_FALSE(rs.empty()) << Hex(r);
    }
    if (!stroke.empty()) {
      ++strokes;
      EXPECT_TRUE(WellFormedStrokes(stroke)) << Hex(r);
      EXPECT_FALSE(rs.empty()) << Hex(r);
    }
    if (!rs.empty()) {
      ++radical_strokes;
      EXPECT_GE(rs.Radical(), 1) << Hex(r);
      EXPECT_LE(rs.Radical(), MAX_RADICAL) << Hex(r);
      EXPECT_EQ(rs.value.substr(2), RuneString(r)) << Hex(r);
      EXPECT_FALSE(stroke.empty()) << Hex(r);
    }
  }
  // Unihan 15.0 with U+3007 added; every character with a radical has a
  // stroke count.
  EXPECT_EQ(readings, 41420);
  // The totals catch entries that vanish or appear, which the checks in the loop would pass over.
  // New table data changes them.
  EXPECT_EQ(strokes, 98061);
  EXPECT_EQ(radical_strokes, 98061);
}

TEST(CJKTables, Radicals) {
  const std::u32string_view origins =
      U"一丨丶丿乙亅二亠人儿入八冂冖冫几凵刀力勹匕匚匸十卜卩厂厶又口囗土士夂夊夕大女子宀寸小尢尸屮山巛工己巾"
      U"干幺广廴廾弋弓彐彡彳心戈戶手支攴文斗斤方无日曰月木欠止歹殳毋比毛氏气水火爪父爻爿片牙牛犬玄玉瓜瓦甘生"
      U"用田疋疒癶白皮皿目矛矢石示禸禾穴立竹米糸缶网羊羽老而耒耳聿肉臣自至臼舌舛舟艮色艸虍虫血行衣襾見角言谷"
      U"豆豕豸貝赤走足身車辛辰辵邑酉釆里金長門阜隶隹雨靑非面革韋韭音頁風飛食首香馬骨高髟鬥鬯鬲鬼魚鳥鹵鹿麥麻"
      U"黃黍黑黹黽鼎鼓鼠鼻齊齒龍龜龠";
  // A radical that is not in this map must have 0 as its simplified form.
  const std::map<int, char32_t> simplified = {
      {90, U'丬'},  {120, U'纟'}, {147, U'见'}, {149, U'讠'}, {154, U'贝'}, {159, U'车'}, {162, U'辶'},
      {167, U'钅'}, {168, U'长'}, {169, U'门'}, {178, U'韦'}, {181, U'页'}, {182, U'风'}, {183, U'飞'},
      {184, U'饣'}, {187, U'马'}, {195, U'鱼'}, {196, U'鸟'}, {197, U'卤'}, {199, U'麦'}, {201, U'黄'},
      {205, U'黾'}, {210, U'齐'}, {211, U'齿'}, {212, U'龙'}, {213, U'龟'},
  };
  // Checked before the loop, which would otherwise index past the end of a shorter string.
  ASSERT_EQ(origins.size(), size_t{MAX_RADICAL});
  // Slot 0 is a placeholder, so that radical n sits at index n; origins starts at 0, hence the n -
  // 1 below.
  EXPECT_EQ(Radicals[0].Origin, 0);
  EXPECT_EQ(Radicals[0].Simplified, 0);
  for (int n = 1; n <= MAX_RADICAL; ++n) {
    SCOPED_TRACE(n);
    const Radical& radical = Radicals[n];
    EXPECT_EQ(radical.Origin, static_cast<int32_t>(origins[n - 1]));
    auto it = simplified.find(n);
    EXPECT_EQ(radical.Simplified, it == simplified.end() ? 0 : static_cast<int32_t>(it->second));
    // Each radical's own character must be filed under its own number with no strokes left over.
    RadicalStroke rs = RadicalStrokes(radical.Origin);
    EXPECT_EQ(rs.Radical(), n);
    EXPECT_EQ(rs.Stroke(), 0);
  }
}

}  // namespace
}  // namespace hanzisorter::CJK
