#include "sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "radical_collator.h"
#include "reading_collator.h"
#include "sortkey.h"
#include "stroke_collator.h"
#include "style.h"
#include "utf8.h"
#include "zhuyin_collator.h"

namespace hanzisorter {
namespace {

const ReadingIndexCollator reading;
const StrokeIndexCollator stroke;
const RadicalIndexCollator radical;
const ZhuyinIndexCollator zhuyin;
const IndexCollator* const kCollators[] = {&reading, &stroke, &radical, &zhuyin};

// Entries written as "key@text!key!..." (no text: the key); pages are added
// by the caller.
class Entries {
 public:
  IndexEntry& Add(std::string_view written) {
    std::vector<IndexEntryLevel> levels;
    size_t start = 0;
    for (;;) {
      size_t bang = written.find('!', start);
      std::string_view part = written.substr(start, bang == std::string_view::npos ? bang : bang - start);
      size_t at = part.find('@');
      std::string_view key = arena.Save(part.substr(0, at));
      std::string_view text = at == std::string_view::npos ? key : arena.Save(part.substr(at + 1));
      levels.push_back({key, text});
      if (bang == std::string_view::npos) break;
      start = bang + 1;
    }
    IndexEntry e;
    e.level = arena.SaveArray<IndexEntryLevel>(levels);
    input.entries.push_back(std::move(e));
    return input.entries.back();
  }

  std::span<Page*> Pages(std::initializer_list<int64_t> nums) {
    std::vector<Page*> pages;
    for (int64_t n : nums) pages.push_back(NewPage(n));
    return arena.SaveArray<Page*>(pages);
  }

  Page* NewPage(int64_t num) {
    PageNumber n{NUM_ARABIC, num};
    return arena.New<Page>(arena.SaveArray<PageNumber>(std::span<const PageNumber>(&n, 1)), "-", "", PAGE_NORMAL);
  }

  // The entries as "key@text!key@text", for comparing orders.
  std::vector<std::string> Dump() const {
    std::vector<std::string> out;
    for (const IndexEntry& e : input.entries) out.push_back(Dump(e));
    return out;
  }
  static std::string Dump(const IndexEntry& e) {
    std::string s;
    for (const IndexEntryLevel& l : e.level) {
      if (!s.empty()) s += "!";
      s.append(l.key);
      if (l.text != l.key) s.append("@").append(l.text);
    }
    return s;
  }

  Arena arena;
  InputIndex input;
};

TEST(NewIndexSorter, MethodNames) {
  struct Case {
    const char* method;
    size_t groups;
  } cases[] = {
      {.method = "pinyin", .groups = 28},  {.method = "reading", .groups = 28}, {.method = "bihua", .groups = 112},
      {.method = "stroke", .groups = 112}, {.method = "bushou", .groups = 242}, {.method = "radical", .groups = 242},
       {.method = "zhuyin", .groups = 67},  {.method = "bopomofo", .groups = 67},
  };
  OutputStyle style;
  for (const Case& c : cases) EXPECT_EQ(NewIndexSorter(c.method).InitGroups(style).size(), c.groups) << c.method;
}

TEST(NewIndexSorter, UnknownMethodIsFatal) {
  // The second line names the value given and the valid ones.
  for (const char* method : {"Pinyin", "PINYIN", "", "stroke ", "bishun", "Zhuyin"}) {
    EXPECT_EXIT(NewIndexSorter(method), testing::ExitedWithCode(1),
                "^未知排序方式\n排序方式 '" + std::string(method) +
                    "' 无效，可以使用 pinyin \\(reading\\)、bihua \\(stroke\\)、bushou \\(radical\\) 或 "
                    "zhuyin \\(bopomofo\\)\n$")
        << method;
  }
}

TEST(Strcmp, StringTypes) {
  struct Case {
    const char* s;
    stringType want;
  } cases[] = {
      {.s = "", .want = EMPTY_STR},
      {.s = "*foo", .want = SYMBOL_STR},
      {.s = "\xFF" "a", .want = SYMBOL_STR},
      {.s = "ÉCOLE", .want = SYMBOL_STR},
      {.s = "3D", .want = NUM_SYMBOL_STR},
      {.s = "1.5", .want = NUM_SYMBOL_STR},
      {.s = "42", .want = NUM_STR},
      {.s = "１２", .want = NUM_STR},
      {.s = "½", .want = NUM_STR},
      {.s = "apple", .want = LETTER_STR},
      {.s = "Zebra", .want = LETTER_STR},
      {.s = "中", .want = LETTER_STR},
      {.s = "〇", .want = LETTER_STR},
  };
  for (const Case& c : cases) EXPECT_EQ(getStringType(reading, c.s), c.want) << c.s;
}

TEST(Strcmp, DecimalStrcmp) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {.a = "2", .b = "10", .want = -1},
      {.a = "10", .b = "2", .want = 1},
      {.a = "007", .b = "7", .want = 0},
      {.a = "18446744073709551615", .b = "10", .want = 1},  // 2^64 - 1
      {.a = "18446744073709551616", .b = "5", .want = 0},   // beyond 64 bits: not a number here
      {.a = "７", .b = "7", .want = 0},
      {.a = "", .b = "1", .want = 0},
      {.a = "+1", .b = "1", .want = 0},
      {.a = "1 ", .b = "1", .want = 0},
      {.a = "0", .b = "00", .want = 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalStrcmp(c.a, c.b), c.want) << c.a << " " << c.b;
}

// Each list is in ascending Strcmp order, checked pairwise in both
// directions and through the sort.
TEST(Strcmp, Orders) {
  struct Case {
    const IndexCollator* c;
    std::vector<std::string> order;
  } cases[] = {
      {.c = &reading, .order = {"", "*foo", "3D", "42", "apple", "中"}},
      {.c = &stroke, .order = {"", "*foo", "3D", "42", "apple", "中"}},
      {.c = &radical, .order = {"", "*foo", "3D", "42", "apple", "中"}},
      {.c = &reading, .order = {"2", "10", "18446744073709551615"}},
      {.c = &reading, .order = {"18446744073709551616", "5"}},
      {.c = &reading, .order = {"007", "7"}},
      {.c = &reading, .order = {"7", "７"}},
      {.c = &reading, .order = {"Apple", "apple"}},
      {.c = &reading, .order = {"ab", "abc"}},
      {.c = &reading, .order = {"aB", "ab"}},
      {.c = &reading, .order = {"zebra", "中国"}},
      {.c = &reading, .order = {"国", "果", "过"}},
      {.c = &stroke, .order = {"一", "乙", "丁", "七", "中"}},
      {.c = &radical, .order = {"一", "丁", "七", "中"}},
      {.c = &reading, .order = {"a\xEF\xBF\xBD", "a\xFF"}},  // both U+FFFD: bytes decide
      {.c = &reading, .order = {"K", "k", "\xE2\x84\xAA"}},  // KELVIN SIGN lower-cases to k
  };
  for (const Case& c : cases) {
    std::vector<IndexEntry> none;
    IndexEntrySlice slice{&none, c.c};
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(slice.Strcmp(c.order[i], c.order[i]), 0) << c.order[i];
      for (size_t j = i + 1; j < c.order.size(); ++j) {
        EXPECT_LT(slice.Strcmp(c.order[i], c.order[j]), 0) << c.order[i] << " | " << c.order[j];
        EXPECT_GT(slice.Strcmp(c.order[j], c.order[i]), 0) << c.order[j] << " | " << c.order[i];
      }
    }
    Entries e;
    for (auto it = c.order.rbegin(); it != c.order.rend(); ++it) e.Add(*it);
    SortEntries(e.input.entries, *c.c);
    EXPECT_EQ(e.Dump(), c.order);
  }
}

TEST(SortEntries, LevelsKeysThenTexts) {
  Entries e;
  for (const char* s : {"ab", "a!c", "a", "a!b", "a@A", "a!b@B", "a!b!x"}) e.Add(s);
  SortEntries(e.input.entries, reading);
  EXPECT_EQ(e.Dump(), (std::vector<std::string>{"a@A", "a", "a!b@B", "a!b", "a!b!x", "a!c", "ab"}));
}

// Which all-number strings a random index has besides ASCII decimals.
enum class Numbers {
  DECIMAL,  // none: Less is consistent
  ORDERED,  // wild ones that begin with a number character beyond ASCII,
            // so after every ASCII decimal: Less is still consistent
  ANY,      // any mix, which has no consistent order
};

// A random index from characters that exercise every rule.
class RandomIndex {
 public:
  explicit RandomIndex(unsigned seed) : rng_(seed) {}

  std::string String(Numbers numbers) {
    static const std::string_view kPieces[] = {
        "a", "A", "b", "B", "z", "k", "K", "\xE2\x84\xAA", "é", "É", "0", "1", "2", "9", "00",
        "１", "½", "*", "-", " ", "中", "国", "一", "乙", "七", "丁", "〇", "呣", "己", "已",
        "\xFF", "\xEF\xBF\xBD", std::string_view("\0", 1), "\xF0\xAC\xBA\xB0",
    };
    // ASCII digits first, then the number characters beyond it.
    static const char* const kNumbers[] = {"0", "1", "7", "9", "00", "１", "９", "½", "²"};
    std::string s;
    if (rng_() % 4 == 0) {  // all-number strings
      bool wild = numbers != Numbers::DECIMAL && rng_() % 2 == 0;
      int n = rng_() % (wild ? 24 : 4);
      for (int i = 0; i < n; ++i) {
        if (!wild) s += kNumbers[rng_() % 5];
        else if (i == 0 && numbers == Numbers::ORDERED) s += kNumbers[5 + rng_() % 4];
        else s += kNumbers[rng_() % 9];
      }
      return s;
    }
    int n = rng_() % 5;
    for (int i = 0; i < n; ++i) s += kPieces[rng_() % std::size(kPieces)];
    uint64_t v;
    if (IsNumString(s) && !s.empty() && !ParseDecimal(s, &v) && numbers != Numbers::ANY) s += "a";
    return s;
  }

  // Distinct entries of one to three levels.
  void Fill(Entries& e, size_t count, Numbers numbers) {
    std::set<std::vector<std::string>> seen;
    while (seen.size() < count) {
      int levels = 1 + rng_() % 3;
      std::vector<std::string> parts;
      for (int i = 0; i < levels; ++i) {
        std::string key = String(numbers);
        parts.push_back(key);
        parts.push_back(rng_() % 3 == 0 ? String(numbers) : key);
      }
      if (!seen.insert(parts).second) continue;
      std::vector<IndexEntryLevel> lv;
      for (size_t i = 0; i < parts.size(); i += 2) lv.push_back({e.arena.Save(parts[i]), e.arena.Save(parts[i + 1])});
      IndexEntry entry;
      entry.level = e.arena.SaveArray<IndexEntryLevel>(lv);
      e.input.entries.push_back(std::move(entry));
    }
  }

  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
};

// The places of the entries in the order of the defining comparison, equal
// entries in their own order.
std::vector<size_t> OrderOfLess(std::vector<IndexEntry>& entries, const IndexCollator* c) {
  IndexEntrySlice slice{&entries, c};
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&slice](size_t i, size_t j) { return slice.Less(i, j); });
  return order;
}

// `sorted` holds the entries of `original` in the order `want`.
void ExpectOrder(const std::vector<IndexEntry>& sorted, const std::vector<IndexEntry>& original,
                 const std::vector<size_t>& want) {
  ASSERT_EQ(sorted.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(sorted[i].level.data(), original[want[i]].level.data())
        << "at " << i << ": " << Entries::Dump(sorted[i]) << " want " << Entries::Dump(original[want[i]]);
  }
}

// Wild strings take the slow path; where they have an order it must be
// Less's all the same, the other entries about them included.
TEST(SortEntries, SameOrderAsLessOnRandomIndexes) {
  for (Numbers numbers : {Numbers::DECIMAL, Numbers::ORDERED}) {
    for (const IndexCollator* c : kCollators) {
      for (unsigned seed = 1; seed <= 6; ++seed) {
        RandomIndex gen(seed);
        Entries e;
        gen.Fill(e, 400, numbers);
        if (seed % 2 == 0) {
          // As the input index hands them over: in byte order of the levels,
          // so that neighbours share leading levels.
          std::sort(e.input.entries.begin(), e.input.entries.end(),
                    [](const IndexEntry& a, const IndexEntry& b) { return Entries::Dump(a) < Entries::Dump(b); });
        }
        std::vector<IndexEntry> original = e.input.entries;
        std::vector<size_t> want = OrderOfLess(original, c);
        SortEntries(e.input.entries, *c);
        ASSERT_NO_FATAL_FAILURE(ExpectOrder(e.input.entries, original, want)) << "seed " << seed;
        IndexEntrySlice sorted{&e.input.entries, c};
        for (size_t i = 0; i + 1 < sorted.Len(); ++i) ASSERT_TRUE(sorted.Less(i, i + 1)) << i;

        // SortIndex gives the same order and files each entry by its group.
        Entries again;
        again.input.entries = original;
        std::shuffle(again.input.entries.begin(), again.input.entries.end(), gen.rng());
        OutputStyle style;
        OutputOptions option;
        OutputIndex out = IndexSorter(c).SortIndex(again.input, style, option, again.arena);
        std::vector<size_t> next(out.groups.size());
        for (size_t i = 0; i < want.size(); ++i) {
          const IndexEntry& x = original[want[i]];
          int64_t g = c->Group(x);
          ASSERT_LT(next[g], out.groups[g].items.size());
          const IndexItem& item = out.groups[g].items[next[g]++];
          EXPECT_EQ(item.text.data(), x.level.back().text.data());
          EXPECT_EQ(item.level, static_cast<int64_t>(x.level.size()) - 1);
        }
        for (size_t g = 0; g < out.groups.size(); ++g) EXPECT_EQ(next[g], out.groups[g].items.size());
      }
    }
  }
}

// Many sub-entries under parents whose keys fill the records' prefixes, so
// that large runs of records tie on their first words and sort on by the
// later ones and by the levels.
TEST(SortEntries, SubEntriesOfLongParentsFollowLess) {
  const char* const kParents[] = {"中国人", "abc", "寄@\\texttt{寄}", "abcdefghijklmnop", "中国中国中国@x", "12345678901234"};
  for (const IndexCollator* c : kCollators) {
    RandomIndex gen(11);
    Entries e;
    std::set<std::string> seen;
    for (const char* parent : kParents) {
      e.Add(parent);
      for (int i = 0; i < 300; ++i) {
        std::string written = std::string(parent) + "!" + gen.String(Numbers::DECIMAL);
        if (i % 3 == 0) written += "@" + gen.String(Numbers::DECIMAL);
        if (i % 4 == 0) written += "!" + gen.String(Numbers::DECIMAL);
        if (seen.insert(written).second) e.Add(written);
      }
    }
    std::shuffle(e.input.entries.begin(), e.input.entries.end(), gen.rng());
    std::vector<IndexEntry> original = e.input.entries;
    SortEntries(e.input.entries, *c);
    ExpectOrder(e.input.entries, original, OrderOfLess(original, c));
  }
}

// Entries of hundreds of levels that differ only deep down, some the
// parents of one entry sharing its level list as the merge leaves them:
// the level counts past what the key build keeps in a byte.
TEST(SortEntries, DeepEntriesFollowLess) {
  for (const IndexCollator* c : {kCollators[0], kCollators[1]}) {
    Entries e;
    std::string path = "k0";
    for (int i = 1; i < 300; ++i) path += "!k" + std::to_string(i % 7);
    IndexEntry& deep = e.Add(path);
    std::span<const IndexEntryLevel> levels = deep.level;
    for (size_t k : {299, 256, 255, 254, 1}) {
      IndexEntry parent;
      parent.level = levels.first(k);
      e.input.entries.push_back(parent);
    }
    for (size_t k : {254, 255, 256, 257, 299}) {
      std::string head;
      for (size_t i = 0; i < k; ++i) head += (i ? "!" : "") + std::string(levels[i].key);
      e.Add(head + "!a");
      e.Add(head + "!kz");
      e.Add(head + "@x");
    }
    std::vector<IndexEntry> original = e.input.entries;
    SortEntries(e.input.entries, *c);
    ExpectOrder(e.input.entries, original, OrderOfLess(original, c));
  }
}

// All-number keys that mix ASCII decimals with full-width digits, other
// number characters and numbers beyond 64 bits have no consistent order.
// The sort must finish and keep every entry (run under AddressSanitizer).
TEST(SortEntries, InconsistentNumberKeysStillSort) {
  for (const IndexCollator* c : kCollators) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      RandomIndex gen(seed * 7919);
      Entries e;
      gen.Fill(e, 3000, Numbers::ANY);
      std::vector<const IndexEntryLevel*> before;
      for (const IndexEntry& x : e.input.entries) before.push_back(x.level.data());
      SortEntries(e.input.entries, *c);
      std::vector<const IndexEntryLevel*> after;
      for (const IndexEntry& x : e.input.entries) after.push_back(x.level.data());
      std::sort(before.begin(), before.end());
      std::vector<const IndexEntryLevel*> sorted = after;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(before, sorted);

      // Whatever order the entries come in, they end in the same one.
      std::vector<IndexEntry> shuffled = e.input.entries;
      std::shuffle(shuffled.begin(), shuffled.end(), gen.rng());
      SortEntries(shuffled, *c);
      for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(shuffled[i].level.data(), after[i]) << "seed " << seed << " at " << i;

      // The defining comparison itself, through the slice sort.
      IndexEntrySlice slice{&e.input.entries, c};
      std::shuffle(e.input.entries.begin(), e.input.entries.end(), gen.rng());
      SortSlice(slice);
      EXPECT_EQ(e.input.entries.size(), before.size());
    }
  }
}

// Where such keys do have an order among themselves, it is Less's.
TEST(SortEntries, WildNumbersFollowLessWhereConsistent) {
  struct Case {
    std::vector<std::string> order;
  } cases[] = {
      {.order = {"1０", "9"}},  // by character
      {.order = {"10", "1０"}},
      {.order = {"9", "10"}},  // by value
      {.order = {"1０", "2", "3"}},
      {.order = {"18446744073709551616", "2", "3"}},
      {.order = {"x!1０", "x!9", "y"}},
      {.order = {"x!9", "x!10", "x!10!1０"}},
  };
  for (const Case& c : cases) {
    for (const IndexCollator* col : kCollators) {
      Entries e;
      for (auto it = c.order.rbegin(); it != c.order.rend(); ++it) e.Add(*it);
      SortEntries(e.input.entries, *col);
      EXPECT_EQ(e.Dump(), c.order);
    }
  }
}

// More distinct characters than two bytes number: the later ones take
// escaped slots while the strings are read, and their ranks three bytes.
// The characters are met in an order unlike their ranks, letters that
// differ in case share ranks (and so take tails), and the order must still
// be Less's.
TEST(SortEntries, MoreCharactersThanTwoByteRanks) {
  std::vector<rune> pool;
  for (rune r = 0x4E00; r <= 0x9FFF; ++r) pool.push_back(r);    // URO
  for (rune r = 0x3400; r <= 0x4DBF; ++r) pool.push_back(r);    // Extension A
  for (rune r = 0x20000; r <= 0x2A6DF; ++r) pool.push_back(r);  // Extension B
  ASSERT_GT(pool.size(), 70000u);
  std::mt19937 rng(19);
  std::shuffle(pool.begin(), pool.end(), rng);
  auto character = [](rune r) {
    std::string s;
    AppendRune(&s, r);
    return s;
  };
  static const char* const kLetters[] = {"", "", "a", "A", "b", "B", "1", "12"};
  for (const IndexCollator* c : kCollators) {
    Entries e;
    std::set<std::string> seen;
    for (size_t i = 0; i < pool.size(); ++i) {
      // Every character once first, then one of any.
      std::string key = kLetters[rng() % std::size(kLetters)] + character(pool[i]);
      if (rng() % 2) key += character(pool[rng() % pool.size()]);
      if (rng() % 4 == 0) key += "@" + character(pool[rng() % pool.size()]);
      if (rng() % 8 == 0) key += "!" + std::string(kLetters[rng() % std::size(kLetters)]) + character(pool[i]);
      if (seen.insert(key).second) e.Add(key);
    }
    std::vector<IndexEntry> original = e.input.entries;

    std::vector<uint16_t> groups;
    sortkey::KeyBuilder keys(original, *c, nullptr, &groups);
    keys.Build();
    EXPECT_EQ(keys.rank_bytes(), sortkey::StringKeyLayout::kLongRankBytes);

    SortEntries(e.input.entries, *c);
    ExpectOrder(e.input.entries, original, OrderOfLess(original, c));
  }
}

TEST(SortIndex, ItemsAndGroups) {
  Entries e;
  e.Add("zebra").pagelist = e.Pages({3});
  e.Add("中国");
  e.Add("中国!代数!线性").pagelist = e.Pages({9, 7, 8});
  e.Add("中国!代数");
  e.Add("apple@Apple");
  e.Add("42");
  e.Add("*foo");
  e.Add("\xF0\xAC\xBA\xB0");  // Extension F: no reading
  OutputStyle style;
  OutputOptions option;
  OutputIndex out = NewIndexSorter("pinyin").SortIndex(e.input, style, option, e.arena);
  ASSERT_EQ(out.groups.size(), 28u);

  auto items = [&out](size_t g) {
    std::vector<std::string> s;
    for (const IndexItem& it : out.groups[g].items) {
      s.push_back(std::to_string(it.level) + ":" + std::string(it.text) + ":" + std::to_string(it.page.size()));
    }
    return s;
  };
  EXPECT_EQ(items(0), (std::vector<std::string>{"0:*foo:0", "0:\xF0\xAC\xBA\xB0:0"}));
  EXPECT_EQ(items(1), (std::vector<std::string>{"0:42:0"}));
  EXPECT_EQ(items(2), (std::vector<std::string>{"0:Apple:0"}));
  EXPECT_EQ(items(27), (std::vector<std::string>{"0:zebra:1", "0:中国:0", "1:代数:0", "2:线性:1"}));
  // The pages of the sub-sub-entry were sorted and joined: 7 to 9.
  ASSERT_EQ(out.groups[27].items.size(), 4u);
  const IndexItem& deep = out.groups[27].items[3];
  ASSERT_EQ(deep.page.size(), 1u);
  EXPECT_EQ(deep.page.front().begin->numbers[0].num, 7);
  EXPECT_EQ(deep.page.front().end->numbers[0].num, 9);
  // The entries stay where they were.
  EXPECT_EQ(Entries::Dump(e.input.entries[0]), "zebra");
}

// An item's ranges are kept over its entry's page list, except where they
// need more room than the list has: a range without its end takes two
// slots for its one page, and must not run into the next entry's list,
// which lies right after it as the merge lays the lists out.
TEST(SortIndex, RangesOutgrowingTheirPageListLeaveTheNextOneAlone) {
  Entries e;
  std::span<Page*> lists = e.arena.NewArray<Page*>(3);
  lists[0] = e.NewPage(5);
  lists[0]->rangetype = PAGE_OPEN;
  lists[1] = e.NewPage(3);
  lists[2] = e.NewPage(4);
  e.Add("a").pagelist = lists.first(1);
  e.Add("b").pagelist = lists.subspan(1, 2);
  OutputStyle style;
  OutputOptions option;
  log::Capture cap;
  OutputIndex out = NewIndexSorter("pinyin").SortIndex(e.input, style, option, e.arena);
  std::vector<std::string> got;
  for (const IndexGroup& g : out.groups)
    for (const IndexItem& it : g.items) {
      std::string s(it.text);
      for (const PageRange& r : it.page) s += " " + String(*r.begin) + "~" + (r.end->numbers.empty() ? "?" : String(*r.end));
      got.push_back(s);
    }
  EXPECT_EQ(got, (std::vector<std::string>{"a 5~?", "b 3~4"}));
}

TEST(SortIndex, EmptyIndexStillMakesGroupsAndPageSorter) {
  Entries e;
  OutputStyle style;
  style.page_precedence = "nrX";
  OutputOptions option;
  log::Capture cap;
  OutputIndex out = NewIndexSorter("stroke").SortIndex(e.input, style, option, e.arena);
  EXPECT_EQ(out.groups.size(), 112u);
  for (const IndexGroup& g : out.groups) EXPECT_TRUE(g.items.empty());
  EXPECT_EQ(cap.text(), "page_precedence 语法错误，采用默认值\n");
}

}  // namespace
}  // namespace hanzisorter
