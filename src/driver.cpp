#include "driver.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "arena.h"
#include "dictionary.h"
#include "error.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "output.h"
#include "platform/platform.h"
#include "runfiles.h"
#include "sorter.h"
#include "style.h"
#include "version.h"

namespace hanzisorter {

namespace {

using platform::Profiler;

// Creates (or empties) the profile file, then starts the sampling profiler
// on it. Returns the profiler, or nothing when profiling is off.
Profiler StartProfile(const std::string& name) {
  if (name.empty()) return {};
  int fd = platform::OpenWrite(name);
  if (fd < 0) log::Fatal(SystemErrorText("open", name, errno));
  ::close(fd);
  Profiler profiler = platform::LoadProfiler();
  if (!profiler.start || !profiler.stop) log::Fatal("无法启动 CPU 性能调试：profiler is unavailable");
  errno = 0;
  if (!profiler.start(name.c_str())) {
    std::string reason = errno ? std::strerror(errno) : "profiler is unavailable";
    log::Fatal("无法启动 CPU 性能调试：" + reason);
  }
  return profiler;
}

// Completes the profile. The profiler reports its sample counts on
// standard error, which is the log's: keep that line out of it.
void StopProfile(const Profiler& profiler) { platform::WithoutStderr(profiler.stop); }

std::string Names(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : "、") + n;
  return s;
}

}  // namespace

int Main(int argc, char** argv) {
  // Standard descriptors, signals, binary streams, the allocator.
  platform::StartRun();

  // What the run is doing, for the message when memory runs out.
  std::string doing = "读取命令行";
  try {
    // Options, then the log: errors before this go to standard error only.
    Options options = NewOptions();
    std::vector<std::string> args = platform::Arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    switch (parse(options, args)) {
      case ParseStatus::OK: break;
      case ParseStatus::HELP:
      case ParseStatus::VERSION: return 0;
      case ParseStatus::USAGE: return 2;
    }
    // No file is created or emptied while two files of the run are one.
    std::string style_name = options.style.style;
    std::string style_file = StyleFile(style_name);
    if (!style_file.empty()) options.style.style = style_file;
    if (std::string clash = FindClobber(RunFiles(options, style_file)); !clash.empty()) log::Fatal(clash);
    setupLog(options.log, options.quiet);
    log::Print(VersionLine());

    // The profiler samples everything from the style on.
    Profiler profiler = StartProfile(options.cpuprofile);

    // Styles: defaults, overridden by the style file.
    doing = "读取格式文件 " + style_name;
    if (!style_name.empty()) log::Printf("正在读取格式文件 %s……", {style_name});
    auto [input_style, output_style] = NewStyles(options.style);
    // Word readings (-w, -d) for the reading collation.
    doing = "读取词典 " + (options.dictionary.empty() ? std::string("内置词典") : options.dictionary);
    options.output.readings = NewReadingDictionary(options);

    // Input: every file read, scanned and merged.
    doing = "读取输入文件 " + (options.input.stdin_ ? std::string("/dev/stdin") : Names(options.input.input));
    Arena arena;
    InputIndex input = NewInputIndex(options.input, input_style, arena);
    log::Printf("合并后共 %d 项。\n", {input.entries.size()});

    // Sorting, grouping and page ranges.
    doing = Sprintf("排序 %d 个索引项", {input.entries.size()});
    log::Print("正在排序……\n");
    OutputIndex output = NewOutputIndex(input, options.output, output_style, arena);

    // Writing.
    doing = "写入输出文件 " + (options.output.output.empty() ? std::string("/dev/stdout") : options.output.output);
    log::Print("正在输出……\n");
    Output(output, options.output);
    if (!options.output.output.empty()) log::Printf("输出文件写入 %s\n", {options.output.output});
    if (!options.log.empty()) log::Printf("日志文件写入 %s\n", {options.log});

    if (profiler.stop) StopProfile(profiler);
    return 0;
  } catch (const std::bad_alloc&) {
    // The stage's memory is given back by now, so the line can be made;
    // a new index not yet complete has been removed.
    log::Fatalf("内存不足（%s）：无法再分配内存，运行中止，原有的输出文件未改动\n", {doing});
  }
}

}  // namespace hanzisorter
