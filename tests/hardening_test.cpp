// Faults found by fuzzing, kept as cases, and the promise that nothing is
// lost: the log holds every line up to a fatal error, the index file is
// created only when the index is written, and a full device is no crash.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>

#include "arena.h"
#include "encoding.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "run_program.h"
#include "style.h"

namespace hanzisorter {
namespace {

using testing_util::RunProgram;
using testing_util::TempDir;

std::string Pages(const IndexEntry& e) {
  std::string s;
  for (const Page* p : e.pagelist)
    for (const PageNumber& n : p->numbers) s += " " + std::to_string(n.num);
  return s;
}

// An empty key kept in the arena has no storage of its own, while the
// scanner's has: comparing the two once passed a null pointer to memcmp
// (reported by UndefinedBehaviorSanitizer).
TEST(Fuzzed, EmptyLevelsMerge) {
  log::Capture quiet;
  Arena arena;
  InputSet inset(arena);
  StringReader src("\\indexentry{}{1}\\indexentry{!a}{2}\\indexentry{}{3}\\indexentry{@}{4}\n");
  readIdxFile(inset, src, "t.idx", InputOptions{}, InputStyle{});
  InputIndex index = inset.Take();
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[0].level.size(), 1u);
  EXPECT_EQ(Pages(index.entries[0]), " 1 3 4");
  EXPECT_EQ(index.entries[1].level.size(), 2u);
  EXPECT_EQ(Pages(index.entries[1]), " 2");
}

// Everything logged before a fatal error is in the log file, in order, and
// the index file of a run that did not finish is neither made nor emptied.
TEST(NothingLost, FatalErrorKeepsTheLogAndTheOldIndex) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n\\indexentry{y|}{2}\n");
  auto r = RunProgram({"-t", "run.ilg", "a.idx", "missing.idx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  std::string log = dir.Read("run.ilg");
  const std::string lines =
      "读取输入文件 a.idx ……\n"
      "a.idx:2: 索引项语法错误\n"
      "接受 1 项，拒绝 1 项。\n"
      "open missing.idx: No such file or directory\n";
  ASSERT_NE(log.find('\n'), std::string::npos);
  EXPECT_EQ(log.substr(log.find('\n') + 1), lines);
  EXPECT_EQ(r.err, log);
  EXPECT_FALSE(dir.Exists("a.ind"));

  // Fatal while reading, and fatal once all input is read (the sort
  // method is looked up only then).
  dir.Write("a.ind", "old index");
  r = RunProgram({"-q", "a.idx", "missing.idx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.Read("a.ind"), "old index");
  EXPECT_EQ(r.err, "");
  r = RunProgram({"-z", "nosuch", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.Read("a.ind"), "old index");
  log = dir.Read("a.ilg");
  EXPECT_EQ(log.substr(log.find('\n') + 1),
            "读取输入文件 a.idx ……\na.idx:2: 索引项语法错误\n接受 1 项，拒绝 1 项。\n"
            "合并后共 1 项。\n正在排序……\n未知排序方式\n"
            "排序方式 'nosuch' 无效，可以使用 pinyin (reading)、bihua (stroke)、bushou (radical) 或 zhuyin (bopomofo)\n");
}

// An index written over an older, longer one keeps nothing of it; when
// writing fails part-way (here at a file size limit), the old index stays
// as it was and the new file is removed.
TEST(NothingLost, NewIndexLeavesNoTailOfTheOld) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  const std::string want = "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n";
  dir.Write("a.ind", std::string(100000, '%'));
  auto r = RunProgram({"-q", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("a.ind"), want);

#ifndef _WIN32  // file size limits and SIGXFSZ
  // Many entries, so that the index outgrows the limit of 64 KB.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "\\indexentry{entry" + std::to_string(i) + "}{" + std::to_string(i) + "}\n";
  dir.Write("b.idx", many);
  const std::string old(200000, '%');
  dir.Write("b.ind", old);
  // The program inherits the limit, and ignores the signal that would end
  // it, so that its write fails instead.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit limit = {64 * 1024, old_limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  r = RunProgram({"-q", "b.idx"}, dir.path());
  std::signal(SIGXFSZ, old_handler);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(dir.Read("b.ilg").find("write b.ind: File too large"), std::string::npos) << dir.Read("b.ilg");
  EXPECT_EQ(dir.Read("b.ind"), old);
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += !e.path().empty();
  EXPECT_EQ(files, 6u) << "a.idx a.ind a.ilg b.idx b.ind b.ilg, and no new file left";
#endif
}

// Write errors of the log are no reason to stop: the index is written.
TEST(NothingLost, LogOnAFullDevice) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  auto r = RunProgram({"-q", "-t", "/dev/full", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("a.ind"), "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n");
#endif
}

// Address-space limits leave no room for the shadow memory of the
// sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#ifndef _WIN32
void LimitAddressSpace(rlim_t bytes) {
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_AS, &limit);
}
#endif

// Memory that runs out ends the run with a log line that says what was
// being done, exit status 1, and the old index as it was.
TEST(NothingLost, OutOfMemory) {
#ifdef _WIN32
  GTEST_SKIP() << "address-space limits (setrlimit) are POSIX only";
#else
  if (kSanitized) GTEST_SKIP() << "address-space limit under a sanitizer";
  TempDir dir;
  std::string many;
  for (int i = 0; i < 400000; ++i) many += "\\indexentry{entry" + std::to_string(i) + "}{" + std::to_string(i) + "}\n";
  dir.Write("a.idx", many);
  dir.Write("a.ind", "old index");
  pid_t pid = testing_util::StartProgram({"-q", "a.idx"}, dir.path(), [] { LimitAddressSpace(64 << 20); });
  EXPECT_EQ(testing_util::WaitProgram(pid), 1);
  std::string log = dir.Read("a.ilg");
  EXPECT_NE(log.find("\n内存不足（读取输入文件 a.idx）：无法再分配内存，运行中止，原有的输出文件未改动\n"), std::string::npos)
      << log;
  EXPECT_EQ(dir.Read("a.ind"), "old index");
#endif
}

// An entry of 100,000 levels, and so as many parents, in bounded memory.
TEST(NothingLost, DeepEntryInBoundedMemory) {
#ifdef _WIN32
  GTEST_SKIP() << "address-space limits (setrlimit) are POSIX only";
#else
  if (kSanitized) GTEST_SKIP() << "address-space limit under a sanitizer";
  TempDir dir;
  std::string levels = "k0";
  for (int i = 1; i < 100000; ++i) levels += "!k" + std::to_string(i);
  dir.Write("a.idx", "\\indexentry{" + levels + "}{7}\n");
  pid_t pid = testing_util::StartProgram({"-q", "a.idx"}, dir.path(), [] { LimitAddressSpace(256 << 20); });
  EXPECT_EQ(testing_util::WaitProgram(pid), 0);
  EXPECT_EQ(dir.Read("a.ind"),
            "\\begin{theindex}\n\n  \\item k0\n    \\subitem k1\n      \\subsubitem k2\n\n\\end{theindex}\n");
  std::string log = dir.Read("a.ilg");
  EXPECT_NE(log.find("合并后共 100000 项。\n"), std::string::npos);
  EXPECT_NE(log.find("索引项“k99999”层次数过深，忽略此项\n输出文件写入 a.ind\n"), std::string::npos);
#endif
}

// Standard descriptors closed at the start are no file's numbers: the log
// neither lands in the index nor twice in the log file, and a closed
// standard input reads as empty.
TEST(NothingLost, ClosedStandardDescriptors) {
#ifdef _WIN32
  GTEST_SKIP() << "standard descriptors closed after a fork: POSIX only";
#else
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  const std::string want = "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n";
  // Standard error closed, the log in a file.
  pid_t pid = testing_util::StartProgram({"a.idx"}, dir.path(), [] { close(STDERR_FILENO); });
  EXPECT_EQ(testing_util::WaitProgram(pid), 0);
  EXPECT_EQ(dir.Read("a.ind"), want);
  std::string log = dir.Read("a.ilg");
  EXPECT_EQ(log.find("正在输出……\n"), log.rfind("正在输出……\n")) << log;
  // Standard error closed, no log file, input on standard input: the index
  // file would take the number of standard error.
  pid = testing_util::StartProgram({"-i", "-o", "x.ind"}, dir.path(), [] {
    int fd = open("a.idx", O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
    close(STDERR_FILENO);
  });
  EXPECT_EQ(testing_util::WaitProgram(pid), 0);
  EXPECT_EQ(dir.Read("x.ind"), want);
  // All three closed.
  pid = testing_util::StartProgram({"-i", "-o", "y.ind"}, dir.path(), [] {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
  });
  EXPECT_EQ(testing_util::WaitProgram(pid), 0);
  EXPECT_EQ(dir.Read("y.ind"), "\\begin{theindex}\n\n\n\\end{theindex}\n");
#endif
}

// A character that the output encoding lacks is reported where it stands
// among the other log lines of the output stage.
TEST(NothingLost, EncodingComplaintsInTextOrder) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{b!c!d!e}{2}\n");
  dir.Write("s.ist", "preamble \"\\\\begin{theindex}😀\\n\"\npostamble \"😁\\n\\\\end{theindex}\\n\"\n");
  auto r = RunProgram({"-enc", "gbk", "-s", "s.ist", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("正在输出……\n"
                       "字符“😀”（U+1F600）无法用输出编码表示，以“?”代替\n"
                       "索引项“e”层次数过深，忽略此项\n"
                       "字符“😁”（U+1F601）无法用输出编码表示，以“?”代替\n"
                       "输出文件写入 a.ind\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace hanzisorter
