// Whole runs of the program: exit statuses, log destinations, profiling.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "options.h"
#include "run_program.h"

namespace hanzisorter {
namespace {

using testing_util::RunProgram;
using testing_util::TempDir;

// Keeps the line feed: "ab\ncd" gives "ab\n". Without one, find returns npos, npos + 1 wraps to 0
// and the result is empty, so a prefix check on it fails.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

TEST(Run, NoArgumentsShowsUsageAndExitsZero) {
  TempDir dir;
  auto r = RunProgram({}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, UsageText());
  EXPECT_EQ(r.out, "");
}

TEST(Run, ExitStatuses) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact standard error, or empty to skip
  } cases[] = {
      {{"-h"}, 0, UsageText()},
      {{"--help"}, 0, UsageText()},
      {{"-x", "a.idx"}, 2, "未知选项：-x\n" + UsageText()},
      {{"--stirct", "a.idx"}, 2, "未知选项：--stirct，是不是 -strict？\n" + UsageText()},
      {{"-enc"}, 2, "选项 -enc 缺少值\n" + UsageText()},
      {{"-r=2", "a.idx"}, 2, "选项 -r 的值 '2' 无效，只能是 true 或 false\n" + UsageText()},
      {{"-i", "a.idx"}, 1, "不能同时从文件和标准输入流读取输入\n"},
  };
  for (const Case& c : cases) {
    auto r = RunProgram(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.args[0];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.args[0];
    }
  }
  // Nothing was created by any of them.
  EXPECT_FALSE(dir.Exists("a.ind"));
  EXPECT_FALSE(dir.Exists("a.ilg"));
}

TEST(Run, VersionLineOnStandardOutput) {
  TempDir dir;
  for (const char* option : {"-version", "--version"}) {
    auto r = RunProgram({option, "a.idx"}, dir.path());
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.out, VersionLine()) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  EXPECT_FALSE(dir.Exists("a.ilg"));
#ifndef _WIN32  // /dev/full
  // A version line that cannot be written is no success.
  std::string command = std::string(HANZISORTER_BINARY) + " -version >/dev/full 2>" + dir.File("err");
  int ws = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 1) << ws;
  EXPECT_EQ(dir.Read("err"), "write /dev/stdout: No space left on device\n");
#endif
}

// The log file holds an unknown encoding's lines after the version line,
// and the terminal shows them even with -q.
TEST(Run, UnknownEncodingReachesTheLogFile) {
  TempDir dir;
  dir.Write("book.idx", "");
  auto r = RunProgram({"-q", "-senc", "wubi", "book.idx"}, dir.path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.err.rfind("编码 'wubi' 是无效编码\n支持的编码有（不区分大小写）：", 0), 0u) << r.err;
  EXPECT_EQ(dir.Read("book.ilg"), VersionLine() + r.err);
  EXPECT_FALSE(dir.Exists("book.ind"));
}

// The early log of an unknown encoding empties no file of the run: an input
// named x.ilg is its own derived log.
TEST(Run, UnknownEncodingLeavesAClashingInputAlone) {
  TempDir dir;
  dir.Write("x.ilg", "\\indexentry{a}{1}\n");
  auto r = RunProgram({"-enc", "wubi", "x.ilg"}, dir.path());
  EXPECT_EQ(r.status, 1);
  ASSERT_EQ(r.err.rfind("编码 'wubi' 是无效编码\n", 0), 0u) << r.err;
  EXPECT_EQ(dir.Read("x.ilg"), "\\indexentry{a}{1}\n");
}

TEST(Run, LogFileThatCannotBeCreatedIsFatal) {
  TempDir dir;
  // The fresh directory has no "missing" subdirectory, so the open fails with ENOENT. The exact
  // match below also demands that no version line comes before the error.
  auto r = RunProgram({"-i", "-t", "missing/x.ilg"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "open missing/x.ilg: No such file or directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(Run, LogGoesToBothUnlessQuiet) {
  TempDir dir;
  dir.Write("book.idx", "");
  auto loud = RunProgram({"book.idx"}, dir.path());
  ASSERT_EQ(loud.status, 0) << loud.err;
  std::string log = dir.Read("book.ilg");
  EXPECT_EQ(loud.err, log);
  // rfind with position 0 can match only at the start, so 0 means that the line begins with the
  // prefix.
  EXPECT_EQ(FirstLine(log).rfind("hanzisorter 版本：", 0), 0u);
  EXPECT_NE(log.find("输出文件写入 book.ind\n日志文件写入 book.ilg\n"), std::string::npos);

  auto quiet = RunProgram({"-q", "book.idx"}, dir.path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // The second run reuses book.ilg. Equality holds only if the log is replaced, not appended to,
  // and has the same text in both runs.
  EXPECT_EQ(dir.Read("book.ilg"), log);
}

TEST(Run, QuietHasNoEffectWithoutALogFile) {
  auto r = RunProgram({"-q", "-i"}, "", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FirstLine(r.err).rfind("hanzisorter 版本：", 0), 0u);
  EXPECT_EQ(r.err.find("日志文件写入"), std::string::npos);
}

TEST(Run, StdinModeLogsTheOutputNameButNoLogFile) {
  TempDir dir;
  auto r = RunProgram({"-i", "-o", "x.ind"}, dir.path(), "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("输出文件写入 x.ind\n"), std::string::npos);
  EXPECT_EQ(r.err.find("日志文件写入"), std::string::npos);
}

TEST(Run, CpuProfileIsWrittenAtANormalEnd) {
  TempDir dir;
  auto r = RunProgram({"-i", "-cpuprofile", "cpu.prof"}, dir.path(), "");
#ifdef _WIN32
  // No profiler there: the file is made, then the run ends.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\n无法启动 CPU 性能调试：profiler is unavailable\n"), std::string::npos) << r.err;
  EXPECT_TRUE(dir.Exists("cpu.prof"));
  return;
#endif
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(dir.Exists("cpu.prof"));
  EXPECT_GT(std::filesystem::file_size(dir.File("cpu.prof")), 0u);  // a completed profile has at least its header
  EXPECT_EQ(r.err.find("PROFILE:"), std::string::npos);  // the log holds only its own lines
}

TEST(Run, CpuProfileThatCannotBeCreatedIsFatal) {
  TempDir dir;
  auto r = RunProgram({"-i", "-cpuprofile", "missing/cpu.prof"}, dir.path(), "");
  EXPECT_EQ(r.status, 1);
  // A search, not an exact match, leaves room for other log lines around the error.
  EXPECT_NE(r.err.find("open missing/cpu.prof: No such file or directory\n"), std::string::npos);
}

}  // namespace
}  // namespace hanzisorter
