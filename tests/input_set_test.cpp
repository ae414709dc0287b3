#include "input_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "style.h"

namespace hanzisorter {
namespace {

using Levels = std::vector<std::pair<std::string, std::string>>;

// Keys and texts from pieces that cross the short form's 23 bytes, with
// zero bytes (which have no short form) and texts equal to their keys.
std::string RandomText(std::mt19937& rng) {
  static const std::string kPieces[] = {"a", "b", "中", "é", "ab", "文字", "xyzxyzxyz", std::string(1, '\0')};
  std::string s;
  for (size_t n = rng() % 5; n > 0; --n) s += kPieces[rng() % std::size(kPieces)];
  return s;
}

Levels RandomLevels(std::mt19937& rng, const std::vector<Levels>& seen) {
  // Often a list already read, or one of its leading parts extended.
  if (!seen.empty() && rng() % 3 == 0) {
    Levels l = seen[rng() % seen.size()];
    if (rng() % 2) l.resize(1 + rng() % l.size());
    if (rng() % 2) return l;
    std::string key = RandomText(rng);
    l.emplace_back(key, rng() % 2 ? key : RandomText(rng));
    return l;
  }
  Levels l;
  for (size_t n = 1 + rng() % 4; n > 0; --n) {
    std::string key = RandomText(rng);
    l.emplace_back(key, rng() % 3 ? key : RandomText(rng));
  }
  return l;
}

// An entry's pages as text, in order: number, range mark and encap.
std::string DumpPages(std::span<Page* const> pages) {
  std::string s;
  for (const Page* p : pages) s += " " + String(*p) + std::string(String(p->rangetype)) + std::string(p->encap);
  return s;
}

struct ModelEntry {
  std::string input;
  std::string pages;
  bool operator==(const ModelEntry&) const = default;
};

// The merge against a plain map of level lists: the same entries, each with
// the input of its first reading (none for a parent) and its pages in
// reading order, whether merged one at a time or by the reading loop.
TEST(InputSet, MergesAsAMapOfLevelLists) {
  static const RangeType kRanges[] = {PAGE_NORMAL, PAGE_NORMAL, PAGE_OPEN, PAGE_CLOSE};
  static const char* const kEncaps[] = {"", "", "emph", "see{x}"};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    const size_t n = 300;
    std::vector<Levels> lists;
    std::vector<PageNumber> numbers(n);
    std::vector<std::string> inputs(n);
    std::vector<ScannedEntry> scanned(n);
    std::map<Levels, ModelEntry> model;
    for (size_t i = 0; i < n; ++i) {
      lists.push_back(RandomLevels(rng, lists));
      inputs[i] = "{" + std::to_string(i) + "}";
      numbers[i] = {rng() % 4 ? NUM_ARABIC : NUM_ROMAN_LOWER, static_cast<int64_t>(1 + rng() % 6)};
      scanned[i].input = inputs[i];
      scanned[i].page = {std::span<const PageNumber>(&numbers[i], 1), "-", kEncaps[rng() % 4], kRanges[rng() % 4]};
      // The model: a new list brings its missing leading parts as parents.
      const Levels& l = lists.back();
      auto [it, added] = model.try_emplace(l, ModelEntry{inputs[i], ""});
      Page* page = &scanned[i].page;
      it->second.pages += DumpPages(std::span<Page* const>(&page, 1));
      for (size_t k = l.size() - 1; added && k > 0; --k)
        added = model.try_emplace(Levels(l.begin(), l.begin() + static_cast<ptrdiff_t>(k)), ModelEntry{}).second;
    }
    std::vector<std::vector<IndexEntryLevel>> views(n);
    for (size_t i = 0; i < n; ++i) {
      for (const auto& [key, text] : lists[i]) views[i].push_back({key, text});
      scanned[i].level = views[i];
    }

    Arena arena;
    InputSet inset(arena);
    for (const ScannedEntry& e : scanned) inset.Merge(e);
    InputIndex index = inset.Take();
    std::map<Levels, ModelEntry> got;
    for (const IndexEntry& e : index.entries) {
      Levels l;
      for (const IndexEntryLevel& level : e.level) l.emplace_back(level.key, level.text);
      EXPECT_TRUE(got.try_emplace(l, ModelEntry{std::string(e.input), DumpPages(e.pagelist)}).second)
          << "an entry twice, seed " << seed;
    }
    EXPECT_EQ(got.size(), model.size()) << seed;
    EXPECT_TRUE(got == model) << seed;
  }
}

// The short form tells level lists apart exactly, and the form of the
// leading levels taken from the whole one is the form made of them.
TEST(ShortLevels, EqualExactlyForEqualListsAndLeadingPartsAlike) {
  std::mt19937 rng(7);
  std::vector<Levels> lists;
  for (int i = 0; i < 400; ++i) lists.push_back(RandomLevels(rng, lists));
  auto views = [](const Levels& l) {
    std::vector<IndexEntryLevel> v;
    for (const auto& [key, text] : l) v.push_back({key, text});
    return v;
  };
  size_t with_form = 0, equal_pairs = 0;
  for (size_t i = 0; i < lists.size(); ++i) {
    std::vector<IndexEntryLevel> a = views(lists[i]);
    ShortLevels fa = ShortForm(a);
    bool zero = false;
    size_t size = 0;
    for (const auto& [key, text] : lists[i]) {
      zero |= key.find('\0') != std::string::npos || text.find('\0') != std::string::npos;
      size += key.size() + (key == text ? 2 : text.size() + 3);
    }
    // Exactly the lists that fit and hold no zero byte have a form.
    EXPECT_EQ(fa.size != ShortLevels::kNone, !zero && size <= ShortLevels::kMax) << i;
    with_form += fa.size != ShortLevels::kNone;
    for (size_t k = 1; k <= a.size(); ++k) {
      ShortLevels lead = LeadingForm(a, fa, k);
      ShortLevels made = ShortForm(std::span(a).first(k));
      EXPECT_EQ(std::memcmp(&lead, &made, sizeof lead), 0) << i << " " << k;
    }
    for (size_t j = 0; j < lists.size(); ++j) {
      ShortLevels fb = ShortForm(views(lists[j]));
      bool both = fa.size != ShortLevels::kNone && fb.size != ShortLevels::kNone;
      if (!both) continue;
      EXPECT_EQ(fa == fb, lists[i] == lists[j]) << i << " " << j;
      equal_pairs += lists[i] == lists[j];
    }
  }
  // The lists are varied enough to show something.
  EXPECT_GT(with_form, 100u);
  EXPECT_GT(equal_pairs, with_form);
}

}  // namespace
}  // namespace hanzisorter
