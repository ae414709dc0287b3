// Writing the index at scale: the output stage alone, after reading and
// sorting a file once.
//
//   output_bench FILE [ENCODING [ROUNDS [OUT]]]
//
// Each round writes the whole index with Output to OUT (default /dev/null)
// and prints its time; the last line sums them up: the first round, as a
// run writes, and the best and the median. The default encoding
// is utf-8.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "output.h"
#include "sorter.h"
#include "style.h"

namespace hanzisorter {
namespace {

// The time this thread has run, user and system: less disturbed by other
// processes than the wall time.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int Main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: output_bench FILE [ENCODING [ROUNDS [OUT]]]\n");
    return 2;
  }
  std::string encoding = argc > 2 ? argv[2] : "utf-8";
  int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
  InputOptions input;
  input.input = {argv[1]};
  OutputOptions option;
  option.output = argc > 4 ? argv[4] : "/dev/null";
  ConverterPair pair;
  if (!FindEncoding(encoding, &pair)) {
    std::fprintf(stderr, "unknown encoding %s\n", encoding.c_str());
    return 2;
  }
  option.encoder = pair.encoder;
  OutputStyle style;
  Arena arena;
  log::Capture quiet;
  InputIndex index = NewInputIndex(input, InputStyle{}, arena);
  OutputIndex o = NewOutputIndex(index, option, style, arena);
  std::vector<double> times, cpu_times;
  for (int round = 0; round < rounds; ++round) {
    double cpu = CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    Output(o, option);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuSeconds() - cpu;
    times.push_back(secs);
    cpu_times.push_back(cpu);
    std::printf("output %-8s round %2d  %7.2f ms  cpu %7.2f ms\n", encoding.c_str(), round, secs * 1e3, cpu * 1e3);
  }
  if (times.empty()) return 0;
  double first = times[0];
  std::sort(times.begin(), times.end());
  std::sort(cpu_times.begin(), cpu_times.end());
  std::printf("output %-8s first %7.2f ms  best %7.2f ms  median %7.2f ms  cpu best %7.2f median %7.2f ms\n",
              encoding.c_str(), first * 1e3, times[0] * 1e3, times[times.size() / 2] * 1e3, cpu_times[0] * 1e3,
              cpu_times[cpu_times.size() / 2] * 1e3);
  return 0;
}

}  // namespace
}  // namespace hanzisorter

int main(int argc, char** argv) { return hanzisorter::Main(argc, argv); }
