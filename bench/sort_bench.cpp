// Sorting a generated index of 300,000 distinct entries in each collation:
// the whole of SortIndex (keys, sort, page ranges, groups), the entry sort
// alone, and, for scale, the defining comparison through the slice sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "arena.h"
#include "options.h"
#include "sorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

constexpr size_t kEntries = 300000;

// Mostly Chinese words of two to four characters, some Latin words,
// numbers and symbol-led keys; a third are sub-entries of earlier words;
// one to three pages each. Handed over in byte order, as the input index
// does.
class Generated {
 public:
  Generated() {
    std::mt19937 rng(20240601);
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> words;
    while (seen.size() < kEntries) {
      std::string word = Word(rng);
      std::string parent;
      if (!words.empty() && rng() % 3 == 0) parent = words[rng() % words.size()];
      if (!seen.emplace(parent, word).second) continue;
      if (parent.empty()) words.push_back(word);
      std::vector<IndexEntryLevel> levels;
      if (!parent.empty()) {
        std::string_view p = arena.Save(parent);
        levels.push_back({p, p});
      }
      std::string_view w = arena.Save(word);
      levels.push_back({w, w});
      IndexEntry e;
      e.level = arena.SaveArray<IndexEntryLevel>(levels);
      int pages = 1 + rng() % 3;
      for (int i = 0; i < pages; ++i) {
        NumFormat f = rng() % 10 == 0 ? NUM_ROMAN_LOWER : NUM_ARABIC;
        e.pagelist.push_back(NewPage(f, 1 + rng() % 500, PAGE_NORMAL));
      }
      if (rng() % 20 == 0) {
        int64_t open = 1 + rng() % 500;
        e.pagelist.push_back(NewPage(NUM_ARABIC, open, PAGE_OPEN));
        e.pagelist.push_back(NewPage(NUM_ARABIC, open + 1 + rng() % 5, PAGE_CLOSE));
      }
      input.entries.push_back(std::move(e));
    }
    std::sort(input.entries.begin(), input.entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
      return std::lexicographical_compare(a.level.begin(), a.level.end(), b.level.begin(), b.level.end(),
                                          [](const IndexEntryLevel& x, const IndexEntryLevel& y) { return x.key < y.key; });
    });
  }

  Page* NewPage(NumFormat f, int64_t num, RangeType type) {
    PageNumber n{f, num};
    return arena.New<Page>(arena.SaveArray<PageNumber>(std::span<const PageNumber>(&n, 1)), "-", "", type);
  }

  static std::string Word(std::mt19937& rng) {
    std::string s;
    unsigned kind = rng() % 20;
    if (kind < 16) {
      int n = 2 + rng() % 3;
      for (int i = 0; i < n; ++i) AppendRune(&s, 0x4E00 + static_cast<rune>(rng() % 20902));
    } else if (kind < 18) {
      int n = 3 + rng() % 6;
      for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((i == 0 && rng() % 2 ? 'A' : 'a') + rng() % 26));
    } else if (kind < 19) {
      s = std::to_string(rng() % 100000);
    } else {
      s = rng() % 2 ? "*" : "3D";
      AppendRune(&s, 0x4E00 + static_cast<rune>(rng() % 20902));
    }
    return s;
  }

  Arena arena;
  InputIndex input;
};

const Generated& Index() {
  static const Generated g;
  return g;
}

void BM_SortIndex(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  OutputStyle style;
  OutputOptions option;
  // Copies are made and dropped outside the timed part.
  InputIndex input;
  OutputIndex out;
  for (auto _ : state) {
    state.PauseTiming();
    input = Index().input;
    out = OutputIndex();
    Arena arena;
    state.ResumeTiming();
    out = sorter.SortIndex(input, style, option, arena);
    benchmark::DoNotOptimize(out.groups.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_SortEntries(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  std::vector<IndexEntry> entries;
  for (auto _ : state) {
    state.PauseTiming();
    entries = Index().input.entries;
    state.ResumeTiming();
    SortEntries(entries, sorter.collator());
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_SortSliceLess(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  std::vector<IndexEntry> entries;
  for (auto _ : state) {
    state.PauseTiming();
    entries = Index().input.entries;
    state.ResumeTiming();
    IndexEntrySlice slice{&entries, &sorter.collator()};
    SortSlice(slice);
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

BENCHMARK_CAPTURE(BM_SortIndex, pinyin, "pinyin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortIndex, stroke, "stroke")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortIndex, radical, "radical")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortEntries, pinyin, "pinyin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortEntries, stroke, "stroke")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortEntries, radical, "radical")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortSliceLess, pinyin, "pinyin")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace hanzisorter

BENCHMARK_MAIN();
