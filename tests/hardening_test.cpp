// Faults found by fuzzing, kept as cases, and the promise that nothing is
// lost: the log holds every line up to a fatal error, the index file is
// created only when the index is written, and a full device is no crash.
#include <gtest/gtest.h>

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
            "合并后共 1 项。\n正在排序……\n未知排序方式\n");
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
