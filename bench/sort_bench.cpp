// Sorting a generated index of 300,000 distinct entries in each collation:
// the whole of SortIndex (keys, sort, page ranges, groups), the entry sort
// alone, and, for scale, the defining comparison through the slice sort.
//
//   cmake --build build --target sort_bench && build/sort_bench
//   build/sort_bench file FILE.idx     SortIndex of a raw index file, once
//                                      per collation, after reading it
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "sorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

constexpr size_t kEntries = 300000;

// Lines of a raw index in file order: mostly Chinese words of two to four
// characters, some Latin words, numbers and symbol-led keys; a third are
// sub-entries of earlier words; one to five pages each, some of them
// explicit ranges. 300,000 distinct entries in about 900,000 lines.
class Lines {
 public:
  struct Line {
    std::string parent, word;
    PageNumber number;
    RangeType type;
  };

  Lines() {
    std::mt19937 rng(20240601);
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<std::string> words;
    while (seen.size() < kEntries) {
      std::string word = Word(rng);
      std::string parent;
      if (!words.empty() && rng() % 3 == 0) parent = words[rng() % words.size()];
      if (!seen.emplace(parent, word).second) continue;
      if (parent.empty()) words.push_back(word);
      int pages = 1 + rng() % 5;
      for (int i = 0; i < pages; ++i) {
        NumFormat f = rng() % 10 == 0 ? NUM_ROMAN_LOWER : NUM_ARABIC;
        lines.push_back({parent, word, {f, static_cast<int64_t>(1 + rng() % 500)}, PAGE_NORMAL});
      }
      if (rng() % 20 == 0) {
        int64_t open = 1 + static_cast<int64_t>(rng() % 500);
        lines.push_back({parent, word, {NUM_ARABIC, open}, PAGE_OPEN});
        lines.push_back({parent, word, {NUM_ARABIC, open + 1 + static_cast<int64_t>(rng() % 5)}, PAGE_CLOSE});
      }
    }
    std::shuffle(lines.begin(), lines.end(), rng);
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

  // The input index of the lines, merged as the reader merges them, so
  // that its records lie in memory as in a run.
  InputIndex Merge(Arena& arena) const {
    InputSet set(arena);
    ScannedEntry e;
    std::vector<IndexEntryLevel> levels;
    for (const Line& l : lines) {
      levels.clear();
      if (!l.parent.empty()) levels.push_back({l.parent, l.parent});
      levels.push_back({l.word, l.word});
      e.input = l.word;
      e.level = levels;
      e.page = Page{std::span<const PageNumber>(&l.number, 1), "-", "", l.type};
      set.Merge(e);
    }
    return set.Take();
  }

  std::vector<Line> lines;
};

const Lines& Generated() {
  static const Lines g;
  return g;
}

// Each run gets a freshly merged index, made and dropped outside the timed
// part.
struct Fresh {
  std::unique_ptr<Arena> arena = std::make_unique<Arena>();
  InputIndex input;

  void Make(benchmark::State& state) {
    state.PauseTiming();
    input = InputIndex();
    arena = std::make_unique<Arena>();
    input = Generated().Merge(*arena);
    state.ResumeTiming();
  }
};

void BM_SortIndex(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  OutputStyle style;
  OutputOptions option;
  Fresh fresh;
  OutputIndex out;
  for (auto _ : state) {
    state.PauseTiming();
    out = OutputIndex();
    state.ResumeTiming();
    fresh.Make(state);
    out = sorter.SortIndex(fresh.input, style, option, *fresh.arena);
    benchmark::DoNotOptimize(out.groups.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_SortEntries(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  Fresh fresh;
  for (auto _ : state) {
    fresh.Make(state);
    SortEntries(fresh.input.entries, sorter.collator());
    benchmark::DoNotOptimize(fresh.input.entries.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEntries));
}

void BM_SortSliceLess(benchmark::State& state, const char* method) {
  IndexSorter sorter = NewIndexSorter(method);
  Fresh fresh;
  for (auto _ : state) {
    fresh.Make(state);
    IndexEntrySlice slice{&fresh.input.entries, &sorter.collator()};
    SortSlice(slice);
    benchmark::DoNotOptimize(fresh.input.entries.data());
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

// One run's sort of a real file: read as the program reads it, then sorted
// in each collation from a fresh read; the best of three.
int SortFile(const char* name) {
  for (const char* method : {"pinyin", "stroke", "radical"}) {
    double best = 1e9;
    size_t entries = 0;
    for (int run = 0; run < 3; ++run) {
      InputOptions option;
      option.input = {name};
      ConverterPair utf8;
      FindEncoding("utf-8", &utf8);
      option.decoder = utf8.decoder;
      Arena arena;
      log::Capture quiet;
      InputIndex input = NewInputIndex(option, InputStyle{}, arena);
      OutputStyle style;
      OutputOptions output;
      auto start = std::chrono::steady_clock::now();
      OutputIndex out = NewIndexSorter(method).SortIndex(input, style, output, arena);
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      entries = input.entries.size();
    }
    std::printf("%-8s %9zu entries  SortIndex %7.1f ms\n", method, entries, best);
  }
  return 0;
}

}  // namespace
}  // namespace hanzisorter

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "file") return hanzisorter::SortFile(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
