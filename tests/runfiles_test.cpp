// No file of a run clobbers another: two files of a run that are one file,
// one of them written, end the run before anything is created or emptied.
#include "runfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace hanzisorter {
namespace {

namespace fs = std::filesystem;
using testing_util::RunProgram;
using testing_util::TempDir;
#ifndef _WIN32
using testing_util::StartProgram;
using testing_util::WaitProgram;
#endif

// The whole expected standard error, line feed included; a and b stand in the order in which the
// program names them.
std::string Clash(const std::string& a, const std::string& b) {
  return a + "与" + b + "是同一个文件：写入一个会毁掉另一个，因此没有改动任何文件\n";
}

// The folder's files and their contents.
std::map<std::string, std::string> Contents(const TempDir& dir) {
  // Keyed by path relative to the folder. Directories map to an empty string, so a created one
  // shows up too.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    std::string name = fs::relative(e.path(), dir.path()).string();
    // Links are tested first because is_regular_file follows them: a link replaced by a copy of
    // its target would otherwise look unchanged.
    files[name] = fs::is_symlink(e.path()) ? "-> " + fs::read_symlink(e.path()).string()
                  : fs::is_regular_file(e.path()) ? dir.Read(name)
                                                   : "";
  }
  return files;
}

// Every case must exit with 1, print exactly the clash message and leave the folder as it was.
TEST(RunFiles, EveryPairThatClobbers) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  TempDir dir;
  const std::string idx = "\\indexentry{x}{1}\n";
  dir.Write("a.idx", idx);
  // An input whose own name is the log's default name, so it clashes without any option.
  dir.Write("x.ilg", idx);
  dir.Write("s.ist", "preamble \"P\"\n");
  dir.Write("b.idx", idx);
  // No case passes this with -s; the one with b.idx expects it to be picked up as the style by its
  // name.
  dir.Write("b.mst", "preamble \"P\"\n");
  dir.Write("words.txt", "长城 chang2 cheng2\n");
  dir.Write("old.ind", "old index");
  fs::create_directory(dir.File("sub"));
#ifndef _WIN32  // symbolic links need a privilege on Windows
  fs::create_symlink("a.idx", dir.File("link.ind"));
#endif
  // A second name for the same file, with no link target to resolve, so comparing paths cannot
  // reveal the clash.
  fs::create_hard_link(dir.File("a.idx"), dir.File("hard.ilg"));
  // n.ind is never created: two outputs that do not exist yet must still be recognised as one
  // file, through different spellings of the path.
  const std::string abs = dir.File("n.ind");
  // Names may be completed or derived before they are compared: input "a" is reported as a.idx,
  // style "s" as s.ist, and a.idx alone implies the outputs a.ind and a.ilg.
  const Case cases[] = {
      {{"-t", "a.idx", "a.idx"}, Clash("日志文件“a.idx”", "输入文件“a.idx”")},
      {{"-t", "a.idx", "a"}, Clash("日志文件“a.idx”", "输入文件“a.idx”")},
      {{"x.ilg"}, Clash("日志文件“x.ilg”", "输入文件“x.ilg”")},
      {{"-t", "s.ist", "-s", "s", "a.idx"}, Clash("日志文件“s.ist”", "格式文件“s.ist”")},
      {{"-t", "b.mst", "b.idx"}, Clash("日志文件“b.mst”", "格式文件“b.mst”")},
      {{"-o", "s.ist", "-s", "s.ist", "a.idx"}, Clash("输出文件“s.ist”", "格式文件“s.ist”")},
      {{"-t", "words.txt", "-d", "words.txt", "a.idx"}, Clash("日志文件“words.txt”", "词典文件“words.txt”")},
      {{"-o", "a.idx", "a.idx"}, Clash("输出文件“a.idx”", "输入文件“a.idx”")},
      {{"-o", "a.idx", "b.idx", "a.idx"}, Clash("输出文件“a.idx”", "输入文件“a.idx”")},
#ifndef _WIN32
      {{"-o", "link.ind", "a.idx"}, Clash("输出文件“link.ind”", "输入文件“a.idx”")},
#endif
      {{"-t", "hard.ilg", "a.idx"}, Clash("日志文件“hard.ilg”", "输入文件“a.idx”")},
      {{"-o", "a.ilg", "a.idx"}, Clash("输出文件“a.ilg”", "日志文件“a.ilg”")},
      {{"-o", "old.ind", "-t", "old.ind", "a.idx"}, Clash("输出文件“old.ind”", "日志文件“old.ind”")},
      {{"-o", "n.ind", "-t", "./sub/../n.ind", "a.idx"}, Clash("输出文件“n.ind”", "日志文件“./sub/../n.ind”")},
      {{"-o", abs, "-t", "n.ind", "a.idx"}, Clash("输出文件“" + abs + "”", "日志文件“n.ind”")},
      {{"-cpuprofile", "a.idx", "a.idx"}, Clash("性能调试文件“a.idx”", "输入文件“a.idx”")},
      {{"-cpuprofile", "a.ind", "a.idx"}, Clash("输出文件“a.ind”", "性能调试文件“a.ind”")},
      {{"-cpuprofile", "a.ilg", "a.idx"}, Clash("日志文件“a.ilg”", "性能调试文件“a.ilg”")},
  };
  // Taken once for all cases, which can share the folder because none of them may change it.
  const auto before = Contents(dir);
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    auto r = RunProgram(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(Contents(dir), before);
  }

#ifndef _WIN32  // the test's own standard input set up after a fork
  // Standard input that is a regular file is an input like any other.
  pid_t pid = StartProgram(
      {"-i", "-t", "a.idx"}, dir.path(),
      [] {
        // The relative name works because setup runs after the change to the test's folder; dup2
        // then replaces the /dev/null that StartProgram put on standard input.
        int fd = open("a.idx", O_RDONLY);
        dup2(fd, STDIN_FILENO);
      },
      "", dir.File("../stdin-clash.err"));
  // Standard error goes beside the folder, not into it, so that the file does not disturb the
  // comparison with the earlier contents.
  EXPECT_EQ(WaitProgram(pid), 1);
  std::string err = dir.Read("../stdin-clash.err");
  fs::remove(dir.File("../stdin-clash.err"));
  EXPECT_EQ(err, Clash("日志文件“a.idx”", "输入文件“/dev/stdin”"));
  EXPECT_EQ(Contents(dir), before);
#endif
}

// Pipes, terminals and devices are not files that writing clobbers, and
// two inputs that are one file are only read twice.
TEST(RunFiles, WhatIsNoClash) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  // RunProgram gives the child pipes here, so both device names lead to something writing cannot
  // clobber.
  auto r = RunProgram({"-o", "/dev/stdout", "-t", "/dev/stderr", "a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n");
  r = RunProgram({"-t", "/dev/null", "a.idx", "a.idx", "./a.idx"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // The piece spans the end of the first reading, the whole second and the start of the third,
  // which shows that all three names are read. The last, given as ./a.idx, is logged as a.idx.
  EXPECT_NE(r.err.find("接受 1 项，拒绝 0 项。\n读取输入文件 a.idx ……\n接受 1 项，拒绝 0 项。\n读取输入文件 a.idx ……\n"),
            std::string::npos)
      << r.err;
  // Three readings of the same entry still give page 1 once.
  EXPECT_EQ(dir.Read("a.ind"), "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n");
}

TEST(RunFiles, FindClobberComparesOnlyWrittenFiles) {
  TempDir dir;
  dir.Write("a.idx", "x");
  fs::create_directory(dir.File("sub"));
  // One file under two spellings, but neither is written, so there is no clash.
  std::vector<RunFile> files = {{"输入文件", dir.File("a.idx"), false}, {"格式文件", dir.File("./a.idx"), false}};
  EXPECT_EQ(FindClobber(files), "");
  // Now a written file joins. It is paired with the first match in the list, not the second, and
  // the message names the earlier file first. The folder sub has to exist for the path through it
  // to resolve.
  files.push_back({"日志文件", dir.File("sub/../a.idx"), true});
  EXPECT_EQ(FindClobber(files), Clash("输入文件“" + dir.File("a.idx") + "”", "日志文件“" + dir.File("sub/../a.idx") + "”"));
}

}  // namespace
}  // namespace hanzisorter
