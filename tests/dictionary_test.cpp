#include "dictionary.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena.h"
#include "cjk/words_data.h"
#include "encoding.h"
#include "log.h"
#include "options.h"
#include "reading_collator.h"
#include "sorter.h"
#include "stroke_collator.h"
#include "style.h"
#include "utf8.h"
#include "run_program.h"

namespace hanzisorter {
namespace {

// The readings that the dictionary gives the characters of s, "" where
// the table's stands.
std::vector<std::string> ReadingsOf(const ReadingDictionary& d, std::string_view s) {
  std::u32string chars = DecodeAll(s);
  std::vector<uint32_t> ids;
  d.Read(std::span<const rune>(reinterpret_cast<const rune*>(chars.data()), chars.size()), &ids);
  std::vector<std::string> out;
  for (uint32_t id : ids) out.emplace_back(id ? d.Reading(id) : "");
  return out;
}

using Readings = std::vector<std::string>;

TEST(ReadingDictionary, MalformedLinesAreLoggedAndSkipped) {
  ReadingDictionary d;
  log::Capture cap;
  size_t taken = d.Add(
      "% a comment line\n"
      "长城 chang2 cheng2\n"
      "\n"
      "   \t\n"
      "重庆\tchong2\u3000qing4\r\n"   // tab, ideographic space, CR
      "银行 yin2\n"                    // 6: too few readings
      "银行 yin2 hang2 xing2\n"        // 7: too many
      "音乐 yin1 Yue4\n"               // 8: upper case
      "音乐 yin1 yue\n"                // 9: no tone
      "音乐 yin1 yue6\n"               // 10: no such tone
      "女 nü3\n"                       // 11: ü is written v
      "T恤 ti1 xu4\n"                  // 12: T has no reading
      "\xFF长 a1 chang2\n"             // 13: a byte that does not decode
      "\U0002CEB0 a1\n"                // 14: in the tables, but without a reading
      "乐 yue4 % a comment after the word\n"
      "%\n"
      "了 %liao3\n",                   // 17: the comment takes the reading
      "my.dict");
  EXPECT_EQ(taken, 3u);
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(cap.text(),
            "my.dict:6: 词典格式错误：读音个数与字数不符\n"
            "my.dict:7: 词典格式错误：读音个数与字数不符\n"
            "my.dict:8: 词典格式错误：读音 Yue4 应为小写拼音加声调数字 1 到 5\n"
            "my.dict:9: 词典格式错误：读音 yue 应为小写拼音加声调数字 1 到 5\n"
            "my.dict:10: 词典格式错误：读音 yue6 应为小写拼音加声调数字 1 到 5\n"
            "my.dict:11: 词典格式错误：读音 nü3 应为小写拼音加声调数字 1 到 5\n"
            "my.dict:12: 词典格式错误：字符 T 没有读音\n"
            "my.dict:13: 词典格式错误：字符 \uFFFD 没有读音\n"
            "my.dict:14: 词典格式错误：字符 \U0002CEB0 没有读音\n"
            "my.dict:17: 词典格式错误：读音个数与字数不符\n");
  EXPECT_EQ(ReadingsOf(d, "长城"), (Readings{"chang2", ""}));  // 城 reads cheng2 in the table too
  EXPECT_EQ(ReadingsOf(d, "重庆"), (Readings{"chong2", ""}));
  EXPECT_EQ(ReadingsOf(d, "乐"), (Readings{"yue4"}));
  EXPECT_EQ(ReadingsOf(d, "银行音乐"), (Readings{"", "", "", "yue4"}));
}

TEST(ReadingDictionary, FewestPiecesThenLongestFirstPiece) {
  ReadingDictionary d;
  log::Capture cap;
  // 城 reads cheng2 and 墙 qiang2 in the table: these readings are made up
  // to show which word gave them.
  d.Add("长 chang2\n"
        "长城 zhang3 cheng1\n"
        "城墙 cheng4 qiang4\n"
        "长城墙壁 chang2 cheng3 qiang3 bi1\n",
        "t");
  ASSERT_EQ(cap.text(), "");
  const struct {
    std::string s;
    Readings want;
  } cases[] = {
      {"长", {"chang2"}},
      {"长江", {"chang2", ""}},
      // 长城 is longer than 长; its 长 is the table's zhang3.
      {"长城", {"", "cheng1"}},
      // 长城|墙 and 长|城墙 are two pieces each: the longer first piece wins.
      {"长城墙", {"", "cheng1", ""}},
      {"城墙长", {"cheng4", "qiang4", "chang2"}},
      {"大长城", {"", "", "cheng1"}},
      {"长城墙壁", {"chang2", "cheng3", "qiang3", "bi1"}},
      {"长长城", {"chang2", "", "cheng1"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadingsOf(d, c.s), c.want) << c.s;
    EXPECT_EQ(std::string(d.FirstReading(c.s)), c.want.empty() ? "" : c.want[0]) << c.s;
  }
  std::vector<uint32_t> ids;
  const rune plain[] = {0x5927, 0x5730};  // 大地: no word
  EXPECT_FALSE(d.Read(plain, &ids));
  EXPECT_EQ(ids, (std::vector<uint32_t>{0, 0}));
}

TEST(ReadingDictionary, AWordGivenAgainTakesTheLaterReadings) {
  ReadingDictionary d;
  d.Add("银行 yin2 hang2\n", "builtin");
  EXPECT_EQ(ReadingsOf(d, "银行"), (Readings{"", "hang2"}));
  d.Add("银行 yin2 xing2\n长城 zhang3 cheng2\n", "user");
  EXPECT_EQ(ReadingsOf(d, "银行"), (Readings{"", ""}));
  EXPECT_EQ(d.size(), 2u);
}

TEST(ReadingDictionary, BestCoverBeatsTheLongestWordFromTheLeft) {
  ReadingDictionary d;
  log::Capture cap;
  // Made-up readings again, to show which word gave them.
  d.Add("银行 yin2 hang2\n银行长 yin2 xing2 chang2\n长江水 zhang1 jiang1 shui1\n"
        "长久 chang2 jiu3\n长长 chang1 chang1\n重叠 chong2 die2\n重重 chong2 chong2\n",
        "t");
  ASSERT_EQ(cap.text(), "");
  const struct {
    std::string s;
    Readings want;
  } cases[] = {
      // 银行|长江水 is two pieces; the longest word from the left, 银行长, leaves three.
      {"银行长江水", {"", "hang2", "zhang1", "", "shui1"}},
      // AABB whose AB is a word reads A and B as the word does, and so
      // within a longer string.
      {"长长久久", {"chang2", "chang2", "", ""}},
      {"长长久久地", {"chang2", "chang2", "", "", ""}},
      {"重重叠叠", {"chong2", "chong2", "", ""}},
      // Not AABB: AAAA, ABAB, and AAB.
      {"长长长长", {"chang1", "chang1", "chang1", "chang1"}},
      {"长久长久", {"chang2", "", "chang2", ""}},
      {"长长久", {"chang1", "chang1", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadingsOf(d, c.s), c.want) << c.s;
    EXPECT_EQ(std::string(d.FirstReading(c.s)), c.want[0]) << c.s;
  }
  // A word AABB of its own goes before the rule.
  d.Add("长长久久 chang2 zhang3 jiu3 jiu3\n", "t");
  EXPECT_EQ(ReadingsOf(d, "长长久久"), (Readings{"chang2", "", "", ""}));
}

TEST(ReadingDictionary, SurnamesReadTheFirstCharactersOfAName) {
  ReadingDictionary d;
  log::Capture cap;
  d.Add("曾经 ceng2 jing1\n单于 chan2 yu2\n长 chang2\n长城 chang2 cheng2\n", "words");
  // Without surnames the words read them.
  EXPECT_EQ(ReadingsOf(d, "曾经纬"), (Readings{"", "", ""}));  // ceng2 is the table's
  d.AddSurnames("曾 zeng1\n单 shan4\n长孙 zhang3 sun1\n欧阳 ou1 yang2\n", "surnames");
  ASSERT_EQ(cap.text(), "");
  const struct {
    std::string s;
    Readings want;
  } cases[] = {
      {"曾经纬", {"zeng1", "", ""}},            // the surname, not the word 曾经
      {"曾长城", {"zeng1", "chang2", ""}},      // the rest through the words
      {"单于谦", {"shan4", "", ""}},            // 单 before the word 单于
      {"长孙无忌", {"", "", "", ""}},           // a compound surname: zhang3 as the table, not 长 chang2
      {"欧阳长城", {"", "", "chang2", ""}},
      {"长城", {"chang2", ""}},                 // no surname: words alone
      {"曾", {"zeng1"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadingsOf(d, c.s), c.want) << c.s;
    EXPECT_EQ(std::string(d.FirstReading(c.s)), c.want.empty() ? "" : c.want[0]) << c.s;
  }
}

bool Changes(const ReadingDictionary& d, std::string_view s) {
  Readings r = ReadingsOf(d, s);
  return std::any_of(r.begin(), r.end(), [](const std::string& x) { return !x.empty(); });
}

// Every built-in word changes a reading, or holds a shorter word that does
// and would misread it.
// The first probe of an edge spreads over the whole table at every size:
// a table of more than 2^24 slots once had its upper part reached only by
// probes that ran on, so that past 16 million words loading slowed to a
// crawl. Keys as the trie makes them: node << 21 | character.
TEST(ReadingDictionary, ProbesSpreadOverTheWholeTable) {
  for (int bits : {10, 20, 24, 26, 30}) {
    SCOPED_TRACE(bits);
    size_t mask = (size_t{1} << bits) - 1;
    size_t high = 0, n = 100000;
    for (uint64_t node = 1; node <= n; ++node) {
      size_t slot = ReadingDictionary::Slot(node << 21 | 0x957F, mask);
      ASSERT_LE(slot, mask);
      high += slot > mask / 2;
    }
    // About half of them in the upper half of the table.
    EXPECT_GT(high, n * 45 / 100);
    EXPECT_LT(high, n * 55 / 100);
  }
}

TEST(BuiltinWords, WellFormedSortedAndEachNeeded) {
  std::string_view text = CJK::BuiltinWords();
  ReadingDictionary d;
  log::Capture cap;
  size_t taken = d.Add(text, "内置词典");
  EXPECT_EQ(cap.text(), "");
  EXPECT_GT(taken, 30000u);
  EXPECT_EQ(d.size(), taken);  // no word twice
  // The unchecked reader of the run reads it the same.
  ReadingDictionary run;
  EXPECT_EQ(run.AddBuiltin(), taken);
  std::string prev;
  size_t lines = 0, guards = 0;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string_view::npos);
    std::string line(text.substr(0, nl));
    text.remove_prefix(nl + 1);
    std::string word = line.substr(0, line.find(' '));
    EXPECT_LT(prev, word);
    EXPECT_EQ(ReadingsOf(run, word), ReadingsOf(d, word)) << line;
    if (!Changes(d, word)) {
      std::u32string w = DecodeAll(word);
      bool holds = false;
      for (size_t i = 0; i < w.size() && !holds; ++i)
        for (size_t n = 1; i + n <= w.size() && !holds; ++n) {
          if (n == w.size()) continue;
          std::string part;
          for (char32_t c : w.substr(i, n)) AppendRune(&part, static_cast<rune>(c));
          holds = Changes(d, part);
        }
      EXPECT_TRUE(holds) << line;
      ++guards;
    }
    prev = word;
    ++lines;
  }
  EXPECT_EQ(lines, taken);
  EXPECT_LT(guards, taken / 20);

  const struct {
    const char* word;
    Readings want;
  } common[] = {
      {"长城", {"chang2", ""}}, {"长江", {"chang2", ""}},  {"重庆", {"chong2", ""}},
      {"银行", {"", "hang2"}},  {"音乐", {"", "yue4"}},    {"地理", {"di4", ""}},
      {"了解", {"liao3", ""}},  {"行长", {"hang2", ""}},
      // 人行 reads ren2 hang2, 人行道 as the table does.
      {"人行", {"", "hang2"}},  {"人行道", {"", "", ""}},
      // From the second source: an idiom and a compound that CC-CEDICT lacks.
      {"种瓜得瓜", {"zhong4", "", "", ""}}, {"将相", {"jiang4", "xiang4"}},
      // Place names, whose readings CC-CEDICT writes with a capital.
      {"秘鲁", {"bi4", ""}},    {"六安", {"lu4", ""}},      {"蚌埠", {"beng4", ""}},
      // Two readings in CC-CEDICT, the second source's one taken.
      {"分量", {"fen4", ""}},   {"冲压", {"chong4", ""}},
      // Neutral in the table, full alone and in most words.
      {"地", {"di4"}},          {"著", {"zhu4"}},          {"土地", {"", "di4"}},
      // The table's de5 in a word stands, against the Taiwan reading di4
      // that the zhuyin collation would give 地 otherwise.
      {"著作", {"zhu4", ""}},   {"悄悄地", {"", "", "de5"}},
      // AABB through AB.
      {"长长久久", {"chang2", "chang2", "", ""}},
  };
  for (const auto& c : common) EXPECT_EQ(ReadingsOf(d, c.word), c.want) << c.word;
}

// ---- Sorting with word readings ----

struct Index {
  IndexEntry& Add(std::string_view key, std::string_view text = {}) {
    std::string_view k = arena.Save(key);
    IndexEntryLevel levels[] = {{k, text.empty() ? k : arena.Save(text)}};
    IndexEntry e;
    e.level = arena.SaveArray<IndexEntryLevel>(levels);
    input.entries.push_back(std::move(e));
    return input.entries.back();
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> out;
    for (const IndexEntry& e : input.entries) {
      std::string s;
      for (const IndexEntryLevel& l : e.level) s += (s.empty() ? "" : "!") + std::string(l.key);
      out.push_back(s);
    }
    return out;
  }
  Arena arena;
  InputIndex input;
};

std::shared_ptr<const ReadingDictionary> Builtin(std::string_view user = {}) {
  auto d = std::make_shared<ReadingDictionary>();
  log::Capture cap;
  d->Add(CJK::BuiltinWords(), "内置词典");
  d->Add(user, "user");
  return d;
}

// The fast sort's keys must order as the defining comparison does with the
// words' readings in place of the table's.
TEST(SortWithWords, SameOrderAsLess) {
  // 常 reads chang2 in the table, as 长 does in the words: ties go by code
  // point. 呣 gets a plain reading.
  auto words = Builtin("长 chang2\n呣 m2\n行长 xing2 zhang3\n");
  static const std::string_view kPieces[] = {
      "长", "城", "江", "大", "常", "重", "庆", "银", "行", "河", "音", "乐", "地", "理", "了", "解",
      "中", "国", "呣", "a", "A", "z", "1", "*", "\xFF", "\xF0\xAC\xBA\xB0", "长城", "银行", "行长",
  };
  const ReadingIndexCollator reading;
  for (unsigned seed = 1; seed <= 5; ++seed) {
    std::mt19937 rng(seed);
    Index idx;
    std::set<std::vector<std::string>> seen;
    while (seen.size() < 500) {
      std::vector<std::string> parts;
      int levels = 1 + rng() % 2;
      for (int l = 0; l < levels; ++l) {
        std::string s;
        for (int n = rng() % 5; n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
        parts.push_back(s);
        parts.push_back(rng() % 4 == 0 ? s + "大" : s);
      }
      if (!seen.insert(parts).second) continue;
      std::vector<IndexEntryLevel> lv;
      for (size_t i = 0; i < parts.size(); i += 2)
        lv.push_back({idx.arena.Save(parts[i]), idx.arena.Save(parts[i + 1])});
      IndexEntry e;
      e.level = idx.arena.SaveArray<IndexEntryLevel>(lv);
      idx.input.entries.push_back(std::move(e));
    }
    std::vector<IndexEntry> original = idx.input.entries;
    IndexEntrySlice slice{&original, &reading, words.get()};
    std::vector<size_t> want(original.size());
    std::iota(want.begin(), want.end(), 0);
    std::sort(want.begin(), want.end(), [&slice](size_t i, size_t j) { return slice.Less(i, j); });

    SortEntries(idx.input.entries, reading, words.get());
    ASSERT_EQ(idx.input.entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(idx.input.entries[i].level.data(), original[want[i]].level.data()) << "seed " << seed << " at " << i;
    // The words did change the order.
    std::vector<IndexEntry> plain = original;
    SortEntries(plain, reading);
    bool differs = false;
    for (size_t i = 0; i < plain.size(); ++i) differs = differs || plain[i].level.data() != idx.input.entries[i].level.data();
    EXPECT_TRUE(differs) << "seed " << seed;
  }
}

// In a person index only the first level is a name: a sub-entry 解放 under
// a name reads 解 jie3, not the surname xie4, so it comes before 西安 (xi1),
// in the fast sort and in the defining order alike.
TEST(SortWithWords, SubEntriesOfAPersonIndexReadNoSurnames) {
  Options names = NewOptions();
  names.names = true;
  log::Capture cap;
  std::shared_ptr<const ReadingDictionary> words = NewReadingDictionary(names);
  const ReadingIndexCollator reading;
  Index idx;
  for (const char* sub : {"西安", "解放"}) {
    IndexEntryLevel levels[] = {{"解缙", "解缙"}, {sub, sub}};
    IndexEntry e;
    e.level = idx.arena.SaveArray<IndexEntryLevel>(levels);
    idx.input.entries.push_back(std::move(e));
  }
  idx.Add("解缙");
  idx.Add("西施");
  std::vector<IndexEntry> original = idx.input.entries;
  IndexEntrySlice slice{&original, &reading, words.get()};
  EXPECT_TRUE(slice.Less(1, 0));  // 解缙!解放 before 解缙!西安
  EXPECT_TRUE(slice.Less(3, 2));  // 西施 (xi1) before the surname 解 (xie4)
  SortEntries(idx.input.entries, reading, words.get());
  EXPECT_EQ(idx.Keys(), (std::vector<std::string>{"西施", "解缙", "解缙!解放", "解缙!西安"}));
}

TEST(SortWithWords, StrcmpReadsBothStringsThroughTheWords) {
  auto words = Builtin();
  const ReadingIndexCollator reading;
  std::vector<IndexEntry> none;
  IndexEntrySlice with{&none, &reading, words.get()}, without{&none, &reading};
  // 银行 yin2 hang2 before 银河 yin2 he2; by the table, xing2 after he2.
  EXPECT_LT(with.Strcmp("银行", "银河"), 0);
  EXPECT_GT(without.Strcmp("银行", "银河"), 0);
  // 长城 chang2 before 张 zhang1; by the table, zhang3 after it.
  EXPECT_LT(with.Strcmp("长城", "张"), 0);
  EXPECT_GT(without.Strcmp("长城", "张"), 0);
  EXPECT_EQ(with.Strcmp("长城", "长城"), 0);
  // Kinds and numbers are untouched.
  EXPECT_LT(with.Strcmp("42", "长城"), 0);
  EXPECT_LT(with.Strcmp("apple", "长城"), 0);
}

// Group letters for the reading collation: a to z are 2 to 27.
int64_t Letter(char c) { return GROUP_LETTER + (c - 'a'); }

TEST(SortWithWords, GroupsFollowTheFirstCharactersReading) {
  Index idx;
  for (const char* k : {"长城", "长江", "长大", "重庆", "重要", "银行", "音乐", "引言", "地理", "了解", "apple", "42"})
    idx.Add(k);
  OutputStyle style;
  OutputOptions option;
  option.readings = Builtin();
  OutputIndex out = NewIndexSorter("pinyin").SortIndex(idx.input, style, option, idx.arena);
  auto texts = [&out](int64_t g) {
    std::vector<std::string> s;
    for (const IndexItem& it : out.groups[g].items) s.emplace_back(it.text);
    return s;
  };
  EXPECT_EQ(texts(Letter('c')), (std::vector<std::string>{"长城", "长江", "重庆"}));
  EXPECT_EQ(texts(Letter('d')), (std::vector<std::string>{"地理"}));
  EXPECT_EQ(texts(Letter('l')), (std::vector<std::string>{"了解"}));
  EXPECT_EQ(texts(Letter('y')), (std::vector<std::string>{"音乐", "银行", "引言"}));
  EXPECT_EQ(texts(Letter('z')), (std::vector<std::string>{"长大", "重要"}));
  EXPECT_EQ(texts(GROUP_NUMBER), (std::vector<std::string>{"42"}));
  EXPECT_EQ(texts(Letter('a')), (std::vector<std::string>{"apple"}));

  // Without the words, 长城 is zhang3 cheng2.
  Index plain;
  plain.Add("长城");
  OutputOptions none;
  OutputIndex p = NewIndexSorter("pinyin").SortIndex(plain.input, style, none, plain.arena);
  EXPECT_EQ(p.groups[Letter('z')].items.size(), 1u);
}

TEST(SortWithWords, StrokeAndRadicalCollationsIgnoreTheWords) {
  for (const char* method : {"bihua", "bushou"}) {
    Index a, b;
    for (const char* k : {"长城", "长大", "重庆", "银行", "银河", "乐", "音乐", "长"}) {
      a.Add(k);
      b.Add(k);
    }
    OutputStyle style;
    OutputOptions with, without;
    with.readings = Builtin("长 chang2\n");
    OutputIndex x = NewIndexSorter(method).SortIndex(a.input, style, with, a.arena);
    OutputIndex y = NewIndexSorter(method).SortIndex(b.input, style, without, b.arena);
    EXPECT_EQ(a.Keys(), b.Keys()) << method;
    ASSERT_EQ(x.groups.size(), y.groups.size());
    for (size_t g = 0; g < x.groups.size(); ++g) EXPECT_EQ(x.groups[g].items.size(), y.groups[g].items.size());
  }
}

TEST(BuiltinSurnames, WellFormedAndReadTheSame) {
  ReadingDictionary checked, run;
  log::Capture cap;
  size_t taken = checked.AddSurnames(CJK::BuiltinSurnames(), "内置姓氏表");
  EXPECT_EQ(cap.text(), "");
  EXPECT_GT(taken, 700u);
  EXPECT_EQ(run.AddBuiltinSurnames(), taken);
  const struct {
    const char* name;
    Readings want;
  } cases[] = {
      {"曾某", {"zeng1", ""}}, {"单某", {"shan4", ""}}, {"解某", {"xie4", ""}}, {"仇某", {"qiu2", ""}},
      {"朴某", {"piao2", ""}}, {"区某", {"ou1", ""}},   {"查某", {"zha1", ""}}, {"盖某", {"ge3", ""}},
      {"华某", {"hua4", ""}},  {"缪某", {"miao4", ""}}, {"乐某", {"yue4", ""}}, {"覃某", {"qin2", ""}},
      {"尉迟某", {"yu4", "", ""}}, {"万俟某", {"mo4", "", ""}}, {"长孙某", {"", "", ""}},
      {"王某", {"", ""}},  // a surname read as the table reads it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadingsOf(checked, c.name), c.want) << c.name;
    EXPECT_EQ(ReadingsOf(run, c.name), c.want) << c.name;
  }
}

// A person index (人名索引): surnames first, the given names through the
// words, sorted as a reader of Chinese looks them up.
TEST(SortWithWords, PersonIndexReadsSurnames) {
  const char* keys[] = {"曾国藩", "单雄信", "解缙", "欧阳修", "司马光", "诸葛亮", "张长弓",
                        "仇英",   "查良镛", "乐毅", "区寄",   "朴趾源", "曾参"};
  auto sorted = [&keys](const Options& o) {
    Index idx;
    for (const char* k : keys) idx.Add(k);
    OutputStyle style;
    OutputOptions option;
    log::Capture cap;
    option.readings = NewReadingDictionary(o);
    OutputIndex out = NewIndexSorter("pinyin").SortIndex(idx.input, style, option, idx.arena);
    std::vector<std::string> s;
    for (size_t g = GROUP_LETTER; g < out.groups.size(); ++g)
      for (const IndexItem& it : out.groups[g].items)
        s.push_back(std::string(1, static_cast<char>('A' + g - GROUP_LETTER)) + ":" + std::string(it.text));
    return s;
  };
  Options names = NewOptions();
  names.names = true;
  // ou1 ou1-yang2 piao2 qiu2 shan4 si1-ma3 xie4 yue4 zeng1 zeng1 zha1 zhang1 zhu1-ge3
  EXPECT_EQ(sorted(names), (std::vector<std::string>{
                               "O:区寄", "O:欧阳修", "P:朴趾源", "Q:仇英", "S:单雄信", "S:司马光", "X:解缙",
                               "Y:乐毅", "Z:曾参", "Z:曾国藩", "Z:查良镛", "Z:张长弓", "Z:诸葛亮"}));
  // With the words alone 仇 is chou2, 单 dan1, 解 jie3 (曾参 and 曾国藩 are
  // words of CC-CEDICT, with zeng1).
  Options words = NewOptions();
  words.words = true;
  std::vector<std::string> plain = sorted(words);
  EXPECT_NE(std::find(plain.begin(), plain.end(), "C:仇英"), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), "J:解缙"), plain.end());
  EXPECT_NE(std::find(plain.begin(), plain.end(), "D:单雄信"), plain.end());

  // With -d the user's words read the given names too (a made-up reading
  // to show it), and the surname still goes first.
  testing_util::TempDir dir;
  dir.Write("names.dict", "长弓 chang4 gong1\n曾国 ceng2 guo2\n");
  names.dictionary = dir.File("names.dict");
  log::Capture cap;
  auto d = NewReadingDictionary(names);
  EXPECT_EQ(ReadingsOf(*d, "张长弓"), (Readings{"", "chang4", ""}));
  EXPECT_EQ(ReadingsOf(*d, "曾国藩"), (Readings{"zeng1", "", ""}));
  EXPECT_EQ(ReadingsOf(*d, "种瓜得瓜"), (Readings{"zhong4", "", "", ""}));  // the built-in words too
}

// ---- The dictionary of a run ----

TEST(NewReadingDictionary, NoneWithoutOptions) {
  Options o = NewOptions();
  EXPECT_EQ(NewReadingDictionary(o), nullptr);
  o.words = true;
  EXPECT_GT(NewReadingDictionary(o)->size(), 5000u);
}

TEST(NewReadingDictionary, UserFileReadThroughTheStyleDecoder) {
  testing_util::TempDir dir;
  // 长 城 in GBK: B3A4 B3C7.
  dir.Write("gbk.dict", "\xB3\xA4\xB3\xC7 zhang3 cheng1\n");
  Options o = NewOptions();
  o.words = true;
  o.dictionary = dir.File("gbk.dict");
  o.style.style_decoder = checkEncoding("gbk").decoder;
  log::Capture cap;
  auto d = NewReadingDictionary(o);
  EXPECT_EQ(cap.text(), "正在读取词典文件 " + o.dictionary + "……\n");
  // The user's 长城 replaces the built-in one.
  EXPECT_EQ(ReadingsOf(*d, "长城"), (Readings{"", "cheng1"}));
  EXPECT_EQ(ReadingsOf(*d, "银行"), (Readings{"", "hang2"}));
}

TEST(NewReadingDictionary, UnreadableFileIsFatal) {
  testing_util::TempDir dir;
  Options o = NewOptions();
  o.dictionary = dir.File("missing.dict");
  EXPECT_EXIT(NewReadingDictionary(o), testing::ExitedWithCode(1),
              "open " + o.dictionary + ": No such file or directory\n$");
  o.dictionary = dir.path();
  EXPECT_EXIT(NewReadingDictionary(o), testing::ExitedWithCode(1), testing_util::FolderReadError(o.dictionary) + "\n$");
}

}  // namespace
}  // namespace hanzisorter
