// Reading and merging raw index files at scale: time and peak memory.
//
//   read_bench gen FILE LINES DISTINCT   writes a generated index
//   read_bench read FILE                 reads and merges it
//   read_bench scan FILE                 only scans its entries
//   read_bench sort FILE METHOD          sorts its input index
//   read_bench pages FILE                sorts and joins its page lists
//   read_bench longline MB               one entry whose line is MB long
//   read_bench wideline MB               a line of MB of one-word levels
//   read_bench deep LEVELS               one entry with that many levels
//   read_bench repeat GB KEYBYTES        GB of three entries, streamed
//
// Each mode prints one line; peak memory is the process's maximum resident
// set, so run one mode per process.
#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "input.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "pagesorter.h"
#include "sorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

class Random {
 public:
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

std::string Word(Random& rnd) {
  std::string w;
  if (rnd.Below(4) == 0) {
    size_t n = 3 + rnd.Below(8);
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<char>('a' + rnd.Below(26)));
  } else {
    size_t n = 2 + rnd.Below(3);
    for (size_t i = 0; i < n; ++i) AppendRune(&w, static_cast<rune>(0x4E00 + rnd.Below(3000)));
  }
  return w;
}

// The first argument of one distinct entry: one to three levels, some with
// a display text, some with an encap.
std::string FirstArgument(Random& rnd) {
  std::string arg;
  size_t levels = 1 + (rnd.Below(10) < 4) + (rnd.Below(10) < 1);
  for (size_t i = 0; i < levels; ++i) {
    if (i) arg += '!';
    std::string w = Word(rnd);
    arg += w;
    if (rnd.Below(10) == 0) arg += "@\\textbf{" + w + "}";
  }
  switch (rnd.Below(20)) {
    case 0: arg += "|textit"; break;
    case 1: arg += "|see{" + Word(rnd) + "}"; break;
    default: break;
  }
  return arg;
}

std::string PageText(Random& rnd) {
  switch (rnd.Below(20)) {
    case 0: return std::string(1, "ivxlc"[rnd.Below(5)]) + "i";
    case 1: return std::to_string(1 + rnd.Below(20)) + "-" + std::to_string(1 + rnd.Below(60));
    default: return std::to_string(1 + rnd.Below(900));
  }
}

int Generate(const char* file, size_t lines, size_t distinct) {
  Random rnd;
  std::vector<std::string> args;
  args.reserve(distinct);
  for (size_t i = 0; i < distinct; ++i) args.push_back(FirstArgument(rnd));
  std::ofstream out(file, std::ios::binary);
  std::string line;
  for (size_t i = 0; i < lines; ++i) {
    // Every entry at least once, then skewed towards the first ones.
    size_t k = i < distinct ? i : rnd.Below(1 + rnd.Below(distinct));
    line = "\\indexentry{" + args[k] + "}{" + PageText(rnd) + "}\n";
    out << line;
  }
  return out.good() ? 0 : 1;
}

double CpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakKiB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Reads one stream as a run reads a file and prints the figures.
void Measure(const char* what, ByteReader& src, double input_mb) {
  InputOptions option;
  ConverterPair utf8;
  FindEncoding("utf-8", &utf8);
  option.decoder = utf8.decoder;
  InputStyle style;
  Arena arena;
  log::Capture quiet;
  auto start = std::chrono::steady_clock::now();
  InputSet inset(arena);
  readIdxFile(inset, src, what, option, style);
  InputIndex index = inset.Take();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  size_t pages = 0;
  for (const IndexEntry& e : index.entries) pages += e.pagelist.size();
  std::printf("%-10s %8.1f MB input  %9zu entries  %9zu pages  %7.3f s  peak %7.1f MB  arena %7.1f MB\n", what,
              input_mb, index.entries.size(), pages, secs, PeakKiB() / 1024.0, arena.used() / 1048576.0);
}

// Yields `prefix`, then `body` `count` times, then `suffix`.
class RepeatReader : public ByteReader {
 public:
  RepeatReader(std::string prefix, std::string body, size_t count, std::string suffix)
      : parts_{std::move(prefix), std::move(body), std::move(suffix)}, count_(count) {}
  const Error* Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    while (*got < n) {
      if (part_ == 3) break;
      const std::string& p = parts_[part_];
      size_t k = std::min(n - *got, p.size() - pos_);
      std::memcpy(buf + *got, p.data() + pos_, k);
      *got += k;
      pos_ += k;
      if (pos_ == p.size()) {
        pos_ = 0;
        if (part_ != 1 || ++done_ >= count_) ++part_;
      }
    }
    return *got ? nullptr : EndOfData;
  }
  double megabytes() const {
    return (parts_[0].size() + parts_[1].size() * count_ + parts_[2].size()) / 1048576.0;
  }

 private:
  std::string parts_[3];
  size_t count_;
  size_t part_ = 0;
  size_t pos_ = 0;
  size_t done_ = 0;
};

int Main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen" && argc == 5) return Generate(argv[2], std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10));
  if (mode == "read" && argc == 3) {
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    double mb = std::ftell(f) / 1048576.0;
    std::fclose(f);
    InputOptions option;
    option.input = {argv[2]};
    ConverterPair utf8;
    FindEncoding("utf-8", &utf8);
    option.decoder = utf8.decoder;
    Arena arena;
    log::Capture quiet;
    auto start = std::chrono::steady_clock::now();
    double cpu = CpuSeconds();
    InputIndex index = NewInputIndex(option, InputStyle{}, arena);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuSeconds() - cpu;
    long peak = PeakKiB();
    // The same again, the merge order and page lists timed apart.
    Arena arena2;
    auto again = std::chrono::steady_clock::now();
    InputSet inset(arena2);
    FdReader file(::open(argv[2], O_RDONLY | O_CLOEXEC), argv[2]);
    inset.Expect(static_cast<size_t>(mb * 1048576));
    readIdxFile(inset, file, argv[2], option, InputStyle{});
    auto read = std::chrono::steady_clock::now();
    InputIndex taken = inset.Take();
    double take_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count();
    double read_secs = std::chrono::duration<double>(read - again).count();
    std::printf("%-10s %8.1f MB input  %9zu entries  %7.3f s  cpu %7.3f s  peak %7.1f MB  arena %7.1f MB  "
                "(again %.3f s + Take %.3f s)\n",
                "read", mb, index.entries.size(), secs, cpu, peak / 1024.0, arena.used() / 1048576.0, read_secs,
                take_secs);
    return taken.entries.size() == index.entries.size() ? 0 : 1;
  }
  if (mode == "scan" && argc == 3) {
    // The entry scanner alone, over a file read into memory.
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string text = std::move(all).str();
    double mb = text.size() / 1048576.0;
    StringReader src(std::move(text));
    NumberdReader reader = NewNumberdReader(src);
    InputOptions option;
    InputStyle style;
    ScannedEntry entry;
    size_t entries = 0, levels = 0;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      const Error* err = ScanIndexEntry(reader, option, style, &entry);
      if (err == EndOfData) break;
      if (err) {
        if (SkipDamagedEntry(reader, entry) == EndOfData) break;
        continue;
      }
      ++entries;
      levels += entry.level.size();
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-10s %8.1f MB input  %9zu entries  %9zu levels  %7.3f s  %5.1f ns per entry\n", "scan", mb, entries,
                levels, secs, secs * 1e9 / static_cast<double>(entries));
    return 0;
  }
  if (mode == "sort" && argc == 4) {
    // The entry sort and the whole of SortIndex on a file's input index.
    InputOptions option;
    option.input = {argv[2]};
    Arena arena;
    log::Capture quiet;
    IndexSorter sorter = NewIndexSorter(argv[3]);
    InputIndex index = NewInputIndex(option, InputStyle{}, arena);
    std::vector<IndexEntry> entries = index.entries;
    auto start = std::chrono::steady_clock::now();
    SortEntries(entries, sorter.collator());
    double sort_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    OutputIndex out = sorter.SortIndex(index, OutputStyle{}, OutputOptions{}, arena);
    double all_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-10s %9zu entries  SortEntries %7.3f s  SortIndex %7.3f s  peak %7.1f MB\n", argv[3],
                entries.size(), sort_secs, all_secs, PeakKiB() / 1024.0);
    return 0;
  }
  if (mode == "pages" && argc == 3) {
    // Sorting and joining the page lists of a file's entries, three times.
    InputOptions option;
    option.input = {argv[2]};
    Arena arena;
    log::Capture quiet;
    InputIndex index = NewInputIndex(option, InputStyle{}, arena);
    PageSorter sorter = NewPageSorter(OutputStyle{}, OutputOptions{}, arena);
    std::vector<PageRange> ranges;
    for (int round = 0; round < 3; ++round) {
      auto start = std::chrono::steady_clock::now();
      size_t n = 0;
      for (IndexEntry& e : index.entries) {
        Sort(sorter, e, &ranges);
        Merge(sorter, &ranges);
        n += ranges.size();
      }
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%-10s %9zu entries  %9zu ranges  %7.3f s\n", "pages", index.entries.size(), n, secs);
    }
    return 0;
  }
  if (mode == "longline" && argc == 3) {
    // Half the line a key, half its text, both with undecodable bytes.
    size_t mb = std::strtoull(argv[2], nullptr, 10);
    std::string key = "\\indexentry{";
    for (size_t i = 0; i < mb * 1048576 / 2 / 8; ++i) key += "数学a\xFF";
    RepeatReader src(key + "@", "代数b\xFE", mb * 1048576 / 2 / 8, "}{1}\n");
    Measure("longline", src, src.megabytes());
    return 0;
  }
  if (mode == "wideline" && argc == 3) {
    // A line of MB megabytes made of short levels: one entry per level.
    size_t mb = std::strtoull(argv[2], nullptr, 10);
    RepeatReader src("\\indexentry{", "数学a\xFF!", mb * 1048576 / 9, "x}{1}\n");
    Measure("wideline", src, src.megabytes());
    return 0;
  }
  if (mode == "deep" && argc == 3) {
    size_t levels = std::strtoull(argv[2], nullptr, 10);
    RepeatReader src("\\indexentry{", "level!", levels - 1, "last}{1}\n");
    Measure("deep", src, src.megabytes());
    return 0;
  }
  if (mode == "repeat" && argc == 4) {
    // Three entries over and over; the third has a key of KEYBYTES.
    size_t gb = std::strtoull(argv[2], nullptr, 10);
    std::string key(std::strtoull(argv[3], nullptr, 10), 'k');
    std::string body = "\\indexentry{数学!代数|(}{5}\n\\indexentry{数学!代数|)}{17}\n\\indexentry{" + key +
                       "@\\textbf{alpha}}{iv}\n";
    RepeatReader src("", body, gb * 1073741824 / body.size(), "");
    Measure("repeat", src, src.megabytes());
    return 0;
  }
  std::fprintf(stderr, "usage: read_bench gen FILE LINES DISTINCT | read FILE | longline MB | wideline MB | deep LEVELS | repeat GB KEYBYTES\n");
  return 2;
}

}  // namespace
}  // namespace hanzisorter

int main(int argc, char** argv) { return hanzisorter::Main(argc, argv); }
