// Faults found by fuzzing, kept as cases, and the promise that nothing is
// lost: the log holds every line up to a fatal error, the index file is
// created only when the index is written, and a full device is no crash.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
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
            "排序方式 'nosuch' 无效，可以使用 pinyin (reading)、bihua (stroke) 或 bushou (radical)\n");
}

// An index written over an older, longer one keeps nothing of it, also
// when writing fails part-way (here at a file size limit).
TEST(NothingLost, NewIndexLeavesNoTailOfTheOld) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  const std::string want = "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n";
  dir.Write("a.ind", std::string(100000, '%'));
  auto r = RunProgram({"-q", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("a.ind"), want);

  // Many entries, so that the index outgrows the limit of 64 KB.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "\\indexentry{entry" + std::to_string(i) + "}{" + std::to_string(i) + "}\n";
  dir.Write("b.idx", many);
  dir.Write("b.ind", std::string(200000, '%'));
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
  std::string got = dir.Read("b.ind");
  EXPECT_EQ(got.find('%'), std::string::npos) << got.size();
  EXPECT_EQ(got.rfind("\\begin{theindex}", 0), 0u);
}

// Write errors of the log are no reason to stop: the index is written.
TEST(NothingLost, LogOnAFullDevice) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  auto r = RunProgram({"-q", "-t", "/dev/full", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.Read("a.ind"), "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n");
}

}  // namespace
}  // namespace hanzisorter
