// Whole runs of the program: exit statuses, log destinations, profiling.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

// Status 2 goes with arguments that cannot be parsed, here an unknown option or an option lacking
// its value; status 1 with options that are well formed but contradict each other. The cases share
// one directory, so the checks after the loop cover all of them.
TEST(Run, ExitStatuses) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // exact standard error, or empty to skip
  } cases[] = {
      {{"-h"}, 0, UsageText()},
      {{"--help"}, 0, UsageText()},
      {{"-x", "a.idx"}, 2, ""},
      {{"-enc"}, 2, ""},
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
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(dir.File("cpu.prof").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);  // a completed profile has at least its header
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
