#include "zhuyin_collator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena.h"
#include "cjk/cjk.h"
#include "cjk/words_data.h"
#include "cjk/zhuyin.h"
#include "dictionary.h"
#include "log.h"
#include "options.h"
#include "sorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

const ZhuyinIndexCollator zhuyin;
const ReadingIndexCollator pinyin;

rune R(std::string_view s) { return DecodeRune(s).r; }

// The group of the symbol that begins a reading's zhuyin.
int64_t Sym(std::string_view symbol) { return GROUP_CHINESE + 1 + (R(symbol) - ZHUYIN_FIRST); }

TEST(ZhuyinSpelling, RulesOfTheSystem) {
  struct Case {
    const char* syllable;
    const char* zhuyin;
  } cases[] = {
      // The empty rime after zh ch sh r z c s.
      {"zhi", "ㄓ"}, {"chi", "ㄔ"}, {"shi", "ㄕ"}, {"ri", "ㄖ"}, {"zi", "ㄗ"}, {"ci", "ㄘ"}, {"si", "ㄙ"},
      // y and w write the medial; u after j q x y is ü.
      {"yi", "ㄧ"}, {"ya", "ㄧㄚ"}, {"ye", "ㄧㄝ"}, {"you", "ㄧㄡ"}, {"yin", "ㄧㄣ"}, {"ying", "ㄧㄥ"},
      {"yu", "ㄩ"}, {"yue", "ㄩㄝ"}, {"yuan", "ㄩㄢ"}, {"yun", "ㄩㄣ"}, {"yong", "ㄩㄥ"},
      {"wu", "ㄨ"}, {"wo", "ㄨㄛ"}, {"wei", "ㄨㄟ"}, {"wen", "ㄨㄣ"}, {"weng", "ㄨㄥ"},
      {"ju", "ㄐㄩ"}, {"qu", "ㄑㄩ"}, {"xu", "ㄒㄩ"}, {"jue", "ㄐㄩㄝ"}, {"quan", "ㄑㄩㄢ"}, {"xun", "ㄒㄩㄣ"},
      {"jiong", "ㄐㄩㄥ"}, {"nv", "ㄋㄩ"}, {"lv", "ㄌㄩ"}, {"lve", "ㄌㄩㄝ"}, {"nu", "ㄋㄨ"},
      // Contracted finals: iu is iou, ui uei, un uen; ong is ueng.
      {"liu", "ㄌㄧㄡ"}, {"gui", "ㄍㄨㄟ"}, {"lun", "ㄌㄨㄣ"}, {"zhong", "ㄓㄨㄥ"}, {"zhuang", "ㄓㄨㄤ"},
      {"bo", "ㄅㄛ"}, {"ban", "ㄅㄢ"}, {"bi", "ㄅㄧ"}, {"bian", "ㄅㄧㄢ"}, {"biang", "ㄅㄧㄤ"},
      // No initial.
      {"a", "ㄚ"}, {"o", "ㄛ"}, {"e", "ㄜ"}, {"ai", "ㄞ"}, {"ei", "ㄟ"}, {"ao", "ㄠ"}, {"ou", "ㄡ"},
      {"an", "ㄢ"}, {"en", "ㄣ"}, {"ang", "ㄤ"}, {"eng", "ㄥ"}, {"er", "ㄦ"},
      // Syllabic nasals.
      {"m", "ㄇ"}, {"ḿ", "ㄇ"}, {"n", "ㄋ"}, {"ng", "ㄫ"}, {"hm", "ㄏㄇ"},
  };
  for (const Case& c : cases) EXPECT_EQ(CJK::ZhuyinSpelling(c.syllable), c.zhuyin) << c.syllable;
  for (const char* none : {"", "zh", "x", "zhe1", "bv", "jv1", "er1", "ger", "xyz", "Zhi"})
    EXPECT_EQ(CJK::ZhuyinSpelling(none), "") << none;
}

// The initial that a syllable's pinyin spells, as a zhuyin symbol, or 0.
rune PinyinInitial(std::string_view s) {
  static const std::map<std::string, const char*, std::less<>> initials = {
      {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"}, {"d", "ㄉ"}, {"t", "ㄊ"}, {"n", "ㄋ"},
      {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"}, {"j", "ㄐ"}, {"q", "ㄑ"}, {"x", "ㄒ"},
      {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
  };
  for (size_t n : {2, 1}) {
    if (s.size() <= n) continue;  // a syllable of an initial alone is a syllabic nasal
    if (auto it = initials.find(s.substr(0, n)); it != initials.end()) return R(it->second);
  }
  return 0;
}

// Checks one spelling: at most one initial (ㄅ to ㄙ), then at most one
// medial (ㄧ ㄨ ㄩ), then at most one final (ㄚ to ㄦ), not empty, ㄦ alone;
// the initial the pinyin's. The syllabic nasals are ㄇ ㄋ ㄫ, after ㄏ or
// alone.
void CheckSpelling(std::string_view syllable) {
  std::string_view z = CJK::ZhuyinSpelling(syllable);
  ASSERT_FALSE(z.empty()) << syllable;
  std::u32string s;
  for (rune r : DecodeAll(z)) s.push_back(static_cast<char32_t>(r));
  if (syllable == "m" || syllable == "ḿ" || syllable == "n" || syllable == "ng" || syllable == "hm" ||
      syllable == "hng") {
    std::u32string nasal = s.substr(s.size() - 1);
    EXPECT_TRUE(nasal == U"ㄇ" || nasal == U"ㄋ" || nasal == U"ㄫ") << syllable;
    EXPECT_EQ(s.size() == 2, syllable[0] == 'h') << syllable;
    return;
  }
  auto initial = [](char32_t c) { return c >= 0x3105 && c <= 0x3119; };
  auto final = [](char32_t c) { return c >= 0x311A && c <= 0x3126; };
  auto medial = [](char32_t c) { return c >= 0x3127 && c <= 0x3129; };
  size_t i = 0;
  rune want_initial = PinyinInitial(syllable);
  if (i < s.size() && initial(s[i])) {
    EXPECT_EQ(static_cast<rune>(s[i]), want_initial) << syllable;
    ++i;
  } else {
    EXPECT_EQ(want_initial, 0) << syllable;
  }
  if (i < s.size() && medial(s[i])) ++i;
  if (i < s.size() && final(s[i])) ++i;
  EXPECT_EQ(i, s.size()) << syllable << " is spelt out of order: " << z;
  EXPECT_FALSE(s.empty());
  if (s.find(U'ㄦ') != std::u32string::npos) {
    EXPECT_EQ(s, U"ㄦ") << syllable;
  }
  // ü after j q x y, and only where the pinyin has it.
  bool jqxy = syllable[0] == 'j' || syllable[0] == 'q' || syllable[0] == 'x' || syllable[0] == 'y';
  bool umlaut = syllable.find('v') != std::string_view::npos || (jqxy && syllable[1] == 'u') ||
                syllable.ends_with("iong") || syllable == "yong";
  EXPECT_EQ(s.find(U'ㄩ') != std::u32string::npos, umlaut) << syllable;
}

// Every syllable that a reading of the tables, a Taiwan reading or a word of
// the built-in dictionary uses is spelt, and spelt by the rules.
TEST(ZhuyinSpelling, EverySyllableTheTablesUse) {
  std::set<std::string> syllables;
  int taiwan = 0;
  for (rune r = 0; r < 0x110000; ++r) {
    std::string_view reading = CJK::Readings(r);
    if (reading.empty()) continue;
    syllables.emplace(reading.substr(0, reading.size() - 1));
    std::string_view tw = CJK::TaiwanReadings(r);
    if (tw.empty()) continue;
    ++taiwan;
    EXPECT_NE(tw, reading);
    syllables.emplace(tw.substr(0, tw.size() - 1));
  }
  EXPECT_EQ(taiwan, 52);
  std::string_view words = CJK::BuiltinWords();
  size_t word_syllables = 0;
  for (std::string_view line : {CJK::BuiltinWords(), CJK::BuiltinSurnames()}) {
    for (size_t at = 0; at < line.size();) {
      size_t end = line.find_first_of(" \n", at);
      std::string_view field = line.substr(at, end - at);
      if (!field.empty() && field.back() >= '1' && field.back() <= '5' && field[0] >= 'a' && field[0] <= 'z') {
        syllables.emplace(field.substr(0, field.size() - 1));
        ++word_syllables;
      }
      at = end == std::string_view::npos ? line.size() : end + 1;
    }
  }
  EXPECT_GT(word_syllables, words.size() / 20);
  EXPECT_GT(syllables.size(), 400u);
  for (const std::string& s : syllables) CheckSpelling(s);
  // And nothing more than a few syllables beyond those.
  for (const CJK::data::SyllableSpelling& s : CJK::ZhuyinSyllables()) CheckSpelling(s.syllable);
  EXPECT_LE(CJK::ZhuyinSyllables().size(), syllables.size() + 4);
}

TEST(ZhuyinSortKey, SymbolsInCodePointOrderThenTone) {
  // Each reading sorts before the next.
  const char* order[] = {
      "ba1", "ba5",   // ㄅㄚ: the neutral tone after the fourth
      "bei3",         // ㄅㄟ
      "ban1",         // ㄅㄢ before ㄅㄧ, though ban after bei in pinyin
      "bi1", "bi2",   // ㄅㄧ
      "bian1",        // ㄅㄧㄢ: a syllable that ends first before a longer one
      "ma1", "ma2", "ma3", "ma4", "ma5",
      "mo4",          // ㄇㄛ before ㄇㄞ
      "mai4", "mei2",
      "hm5", "hei1", "heng1",  // ㄏㄇ ㄏㄟ ㄏㄥ
      "zhi1", "zha4", "zhong1",  // ㄓ before ㄓㄚ
      "a1", "o2", "e2", "ai4", "ou1", "an1", "en1", "er2", "er4",
      "yi1", "ya1", "wu3", "yu2", "yuan2", "yong3",  // ㄧ, ㄨ, ㄩ: the medials come last
      "ng2",          // ㄫ after every symbol of the standard set
      "xyz1",         // no zhuyin: after all that have one
  };
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_LT(ZhuyinSortKey(order[i]), ZhuyinSortKey(order[i + 1])) << order[i] << " " << order[i + 1];
  EXPECT_EQ(ZhuyinSortKey(""), "");
}

struct Sorted {
  std::vector<std::string> texts;
  std::vector<int64_t> groups;
};

// The keys sorted by the sort method, each with its group.
Sorted SortAndGroup(const char* method, const std::vector<std::string>& keys,
                    std::shared_ptr<const ReadingDictionary> words = nullptr) {
  Arena arena;
  InputIndex input;
  for (const std::string& k : keys) {
    std::string_view key = arena.Save(k);
    IndexEntryLevel level{key, key};
    IndexEntry e;
    e.level = arena.SaveArray<IndexEntryLevel>(std::span<const IndexEntryLevel>(&level, 1));
    input.entries.push_back(std::move(e));
  }
  OutputStyle style;
  OutputOptions option;
  option.readings = std::move(words);
  OutputIndex out = NewIndexSorter(method).SortIndex(input, style, option, arena);
  Sorted s;
  for (size_t g = 0; g < out.groups.size(); ++g) {
    for (const IndexItem& it : out.groups[g].items) {
      s.texts.emplace_back(it.text);
      s.groups.push_back(static_cast<int64_t>(g));
    }
  }
  return s;
}

TEST(ZhuyinOrder, WordsInOrderWithTheirGroups) {
  struct Row {
    const char* key;
    const char* group;  // the heading: the first symbol, or Symbols, Numbers, a letter
  } rows[] = {
      {"*注音", "Symbols"},
      {"42", "Numbers"},
      {"apple", "A"},
      {"Zebra", "Z"},
      {"八", "ㄅ"},    // ba1
      {"北京", "ㄅ"},  // bei3
      {"班", "ㄅ"},    // ban1
      {"逼", "ㄅ"},    // bi1
      {"鼻", "ㄅ"},    // bi2
      {"呣", "ㄇ"},    // ḿ5, the syllabic m: ㄇ alone
      {"妈", "ㄇ"}, {"麻", "ㄇ"}, {"马", "ㄇ"}, {"骂", "ㄇ"},
      {"吗", "ㄇ"},    // ma5, neutral, after ma4 though of a smaller code point
      {"万", "ㄇ"},    // Taiwan mo4 (mainland wan4): with 墨 mo4, by code point
      {"墨", "ㄇ"},
      {"卖", "ㄇ"},    // mai4: ㄇㄞ after ㄇㄛ
      {"没", "ㄇ"},    // mei2
      {"嗯", "ㄋ"},    // n2
      {"乐", "ㄌ"}, {"了", "ㄌ"},  // le4, le5
      {"克", "ㄎ"}, {"刻", "ㄎ"},
      {"剋", "ㄎ"},    // Taiwan ke4 (mainland kei1, which would follow 课)
      {"课", "ㄎ"},
      {"噷", "ㄏ"}, {"黑", "ㄏ"}, {"哼", "ㄏ"},  // ㄏㄇ ㄏㄟ ㄏㄥ
      {"知道", "ㄓ"}, {"炸", "ㄓ"}, {"中國", "ㄓ"},  // ㄓ before ㄓㄚ
      {"阿", "ㄚ"}, {"啊", "ㄚ"},  // no initial
      {"哦", "ㄛ"}, {"额", "ㄜ"}, {"爱", "ㄞ"}, {"欧", "ㄡ"}, {"安", "ㄢ"}, {"恩", "ㄣ"},
      {"兒子", "ㄦ"}, {"耳", "ㄦ"}, {"二", "ㄦ"},
      {"灣", "ㄨ"},  // wan1
      {"于", "ㄩ"}, {"元", "ㄩ"},
  };
  std::vector<std::string> keys;
  for (const Row& r : rows) keys.push_back(r.key);
  std::vector<std::string> shuffled = keys;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(21));
  Sorted s = SortAndGroup("zhuyin", shuffled);
  EXPECT_EQ(s.texts, keys);
  OutputStyle style;
  style.headings_flag = 1;
  std::vector<IndexGroup> groups = zhuyin.InitGroups(style);
  ASSERT_EQ(s.groups.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(groups[s.groups[i]].name, rows[i].group) << rows[i].key;
  EXPECT_EQ(groups[Sym("ㄅ")].name, "ㄅ");
  // bopomofo is the same collation.
  EXPECT_EQ(SortAndGroup("bopomofo", shuffled).texts, keys);
}

TEST(ZhuyinOrder, LatinSymbolsAndNumbersAsInPinyin) {
  std::vector<std::string> keys = {"zebra", "Apple", "apple", "3D", "2019年", "*foo", "", "42", "10", "2",
                                   "007", "7", "７", "ÉCOLE", "\xF0\xAC\xBA\xB0", "a\xFF", "Ab", "ab", "aB",
                                   "１２", "$", "Ω"};
  Sorted z = SortAndGroup("zhuyin", keys), p = SortAndGroup("pinyin", keys);
  EXPECT_EQ(z.texts, p.texts);
  ASSERT_EQ(z.groups.size(), p.groups.size());
  for (size_t i = 0; i < z.groups.size(); ++i) EXPECT_EQ(z.groups[i], p.groups[i]) << z.texts[i];
}

TEST(ZhuyinCollator, Groups) {
  OutputStyle style;  // headings_flag 0: the symbols' names are set all the same
  std::vector<IndexGroup> g = zhuyin.InitGroups(style);
  ASSERT_EQ(g.size(), 67u);
  EXPECT_EQ(g[0].name, "");
  EXPECT_EQ(g[27].name, "");
  EXPECT_EQ(g[28].name, "ㄅ");
  EXPECT_EQ(g[28 + 20].name, "ㄙ");
  EXPECT_EQ(g[28 + 21].name, "ㄚ");
  EXPECT_EQ(g[28 + 36].name, "ㄩ");
  EXPECT_EQ(g[66].name, "ㄫ");
  struct Case {
    const char* reading;
    int64_t group;
  } cases[] = {{"ba1", Sym("ㄅ")}, {"zhi1", Sym("ㄓ")}, {"a1", Sym("ㄚ")}, {"er2", Sym("ㄦ")}, {"yuan2", Sym("ㄩ")},
               {"wu3", Sym("ㄨ")}, {"yi1", Sym("ㄧ")}, {"ḿ5", Sym("ㄇ")}, {"ng2", 66},
               // No zhuyin (a user's dictionary): the Latin letter, as in pinyin.
               {"xyz1", GROUP_LETTER + ('x' - 'a')}};
  for (const Case& c : cases) EXPECT_EQ(ZhuyinGroup(c.reading), c.group) << c.reading;
}

std::shared_ptr<const ReadingDictionary> Words(std::string_view user) {
  auto d = std::make_shared<ReadingDictionary>();
  log::Capture cap;
  d->Add(CJK::BuiltinWords(), "内置词典");
  d->Add(user, "user");
  return d;
}

// Word readings, the mainland's, apply as in pinyin, in zhuyin order, and
// take the place of a Taiwan reading.
TEST(ZhuyinOrder, WordReadingsApply) {
  std::vector<std::string> keys = {"长城", "长大", "银行", "银河", "万一", "剋", "嗯", "好"};
  auto words = Words("万一 wan4 yi1\n嗯 xyz2\n");
  Sorted s = SortAndGroup("zhuyin", keys, words);
  // By groups: 嗯, whose xyz has no zhuyin, in the group of x; then 剋 ke4
  // ㄎ, 好 hao3 ㄏ, 长大 zhang3 ㄓ, 长城 chang2 ㄔ, 银河 yin2 he2 ㄧ before
  // 银行 yin2 hang2 (ㄏㄜ before ㄏㄤ), 万一 wan4 as the word says (Taiwan:
  // mo4).
  EXPECT_EQ(s.texts, (std::vector<std::string>{"嗯", "剋", "好", "长大", "长城", "银河", "银行", "万一"}));
  EXPECT_EQ(s.groups, (std::vector<int64_t>{GROUP_LETTER + ('x' - 'a'), Sym("ㄎ"), Sym("ㄏ"), Sym("ㄓ"), Sym("ㄔ"),
                                            Sym("ㄧ"), Sym("ㄧ"), Sym("ㄨ")}));
  // Without the words: 长 zhang3 throughout (长大 ㄉ before 长城 ㄔ), 行
  // xing2, 万 Taiwan's mo4.
  Sorted plain = SortAndGroup("zhuyin", keys);
  EXPECT_EQ(plain.texts, (std::vector<std::string>{"万一", "嗯", "剋", "好", "长大", "长城", "银河", "银行"}));
}

// The fast sort with words gives the defining order in zhuyin as in pinyin.
TEST(ZhuyinOrder, WithWordsSameOrderAsLess) {
  auto words = Words("长 chang2\n呣 m2\n行长 xing2 zhang3\n万 xyz4\n");
  static const std::string_view kPieces[] = {"长", "城", "江", "大", "常", "重", "银", "行", "河", "乐", "地", "了",
                                             "万", "剋", "墨", "呣", "a", "A", "1", "*", "\xFF", "长城", "银行"};
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 rng(seed);
    Arena arena;
    std::vector<IndexEntry> entries;
    std::set<std::string> seen;
    while (seen.size() < 400) {
      std::string s;
      for (int n = 1 + rng() % 4; n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
      if (!seen.insert(s).second) continue;
      std::string_view key = arena.Save(s);
      IndexEntryLevel level{key, key};
      IndexEntry e;
      e.level = arena.SaveArray<IndexEntryLevel>(std::span<const IndexEntryLevel>(&level, 1));
      entries.push_back(std::move(e));
    }
    std::vector<IndexEntry> want = entries;
    IndexEntrySlice slice{&want, &zhuyin, words.get()};
    std::vector<size_t> order(want.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&slice](size_t i, size_t j) { return slice.Less(i, j); });
    SortEntries(entries, zhuyin, words.get());
    for (size_t i = 0; i < order.size(); ++i)
      ASSERT_EQ(entries[i].level.data(), want[order[i]].level.data()) << "seed " << seed << " at " << i;
  }
}

}  // namespace
}  // namespace hanzisorter
