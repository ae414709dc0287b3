// The old index stays whole: whatever ends a run, the index file holds the
// old index or the complete new one; other destinations are written in
// order as they are.
#include "outputfile.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "run_program.h"

namespace hanzisorter {
namespace {

#ifdef _WIN32
TEST(KeepOldIndex, PosixOnly) {
  GTEST_SKIP() << "signals, fork, FIFOs, permission bits and symbolic links: POSIX only "
                  "(the replacement on Windows: Platform.ReplacesAnExistingIndex)";
}
#else
namespace fs = std::filesystem;
using testing_util::RunProgram;
using testing_util::StartProgram;
using testing_util::TempDir;
using testing_util::WaitProgram;

// An index of n entries and its written form with the default style.
std::string Entries(int n, const std::string& word = "entry") {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\\indexentry{" + word + std::to_string(i) + "}{" + std::to_string(i) + "}\n";
  return s;
}

// The names in the folder other than those given.
std::vector<std::string> Others(const TempDir& dir, std::initializer_list<std::string> known) {
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

// The index of the input written once without trouble.
std::string GoodIndex(const TempDir& dir, const std::string& idx) {
  auto r = RunProgram({"-q", "-o", "good.ind", "-t", "good.ilg", idx}, dir.path());
  EXPECT_EQ(r.status, 0);
  std::string good = dir.Read("good.ind");
  fs::remove(dir.File("good.ind"));
  fs::remove(dir.File("good.ilg"));
  return good;
}

// A file-size limit inside the write, whose signal ends the run: the old
// index, longer than the limit, stays as it was. (With the signal ignored
// the write fails: NothingLost.NewIndexLeavesNoTailOfTheOld.)
TEST(KeepOldIndex, FileSizeLimit) {
  TempDir dir;
  dir.Write("b.idx", Entries(20000));
  const std::string old(200000, '%');
  dir.Write("b.ind", old);
  pid_t pid = StartProgram({"-q", "b.idx"}, dir.path(), [] {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);
  });
  EXPECT_EQ(WaitProgram(pid), -SIGXFSZ);
  EXPECT_EQ(dir.Read("b.ind"), old);
}

// Waits until the first bytes of a new index are on disk: a new file
// beside the old index `name`, or the old one changed. False after 20 s.
bool WaitForNewIndex(const TempDir& dir, const std::string& name, std::initializer_list<std::string> known) {
  struct stat before;
  if (stat(dir.File(name).c_str(), &before) != 0) return false;
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < std::chrono::seconds(20);) {
    struct stat st;
    if (stat(dir.File(name).c_str(), &st) == 0 &&
        (st.st_mtim.tv_nsec != before.st_mtim.tv_nsec || st.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         st.st_ino != before.st_ino))
      return true;
    for (const std::string& other : Others(dir, known)) {
      if (stat(dir.File(other).c_str(), &st) == 0 && st.st_size > 0) return true;
    }
  }
  return false;
}

// Killed at a point inside the write (as soon as anything of the new index
// is seen on disk), the run leaves the old index whole; ended by a signal
// that can be caught, it also removes its new file.
TEST(KeepOldIndex, KilledWhileWriting) {
  TempDir dir;
  dir.Write("a.idx", Entries(300000));
  const std::string good = GoodIndex(dir, "a.idx");
  // Longer than the new index, so that an index written in place would
  // show a tail of it.
  const std::string old = std::string(good.size() + 100000, '%');
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    int killed = 0;
    for (int attempt = 0; attempt < 20 && killed < 3; ++attempt) {
      dir.Write("a.ind", old);
      pid_t pid = StartProgram({"-q", "a.idx"}, dir.path());
      WaitForNewIndex(dir, "a.ind", {"a.idx", "a.ind", "a.ilg"});
      kill(pid, sig);
      int status = WaitProgram(pid);
      std::string got = dir.Read("a.ind");
      EXPECT_TRUE(got == old || got == good) << "a mix of " << got.size() << " bytes";
      if (status == -sig) ++killed;
      std::vector<std::string> left = Others(dir, {"a.idx", "a.ind", "a.ilg"});
      if (sig != SIGKILL) {
        EXPECT_EQ(left, std::vector<std::string>{});
      }
      for (const std::string& name : left) fs::remove(dir.File(name));
    }
    EXPECT_GT(killed, 0) << "no run was ended while writing";
  }
}

// Two runs that write one index at once leave one run's whole index: here
// the one run stops while writing, and the other runs from start to end.
TEST(KeepOldIndex, TwoRunsAtOnce) {
  TempDir dir;
  dir.Write("a.idx", Entries(300000, "alpha"));
  dir.Write("b.idx", Entries(1000, "gamma"));
  const std::string a = GoodIndex(dir, "a.idx");
  const std::string b = GoodIndex(dir, "b.idx");
  int stopped = 0;
  for (int attempt = 0; attempt < 20 && stopped < 3; ++attempt) {
    dir.Write("x.ind", "old index");
    pid_t pa = StartProgram({"-q", "-o", "x.ind", "a.idx"}, dir.path());
    WaitForNewIndex(dir, "x.ind", {"a.idx", "b.idx", "x.ind", "a.ilg", "b.ilg"});
    if (kill(pa, SIGSTOP) == 0) {
      EXPECT_EQ(WaitProgram(StartProgram({"-q", "-o", "x.ind", "b.idx"}, dir.path())), 0);
      kill(pa, SIGCONT);
    }
    EXPECT_EQ(WaitProgram(pa), 0);
    std::string got = dir.Read("x.ind");
    EXPECT_TRUE(got == a || got == b) << "a mix of " << got.size() << " bytes";
    stopped += got == a;
  }
  EXPECT_GT(stopped, 0);
  EXPECT_EQ(Others(dir, {"a.idx", "b.idx", "x.ind", "a.ilg", "b.ilg"}), std::vector<std::string>{});
}

// The new index keeps the old one's permissions; a new file gets 0666
// less the umask; through a symbolic link the file it leads to is
// replaced, and the link stays.
TEST(KeepOldIndex, PermissionsAndLinks) {
  TempDir dir;
  dir.Write("a.idx", "\\indexentry{x}{1}\n");
  const std::string want = "\\begin{theindex}\n\n  \\item x, 1\n\n\\end{theindex}\n";
  dir.Write("a.ind", "old");
  ASSERT_EQ(chmod(dir.File("a.ind").c_str(), 0604), 0);
  EXPECT_EQ(WaitProgram(StartProgram({"-q", "a.idx"}, dir.path())), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.File("a.ind").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.Read("a.ind"), want);

  EXPECT_EQ(WaitProgram(StartProgram({"-q", "-o", "new.ind", "a.idx"}, dir.path(), [] { umask(027); })), 0);
  ASSERT_EQ(stat(dir.File("new.ind").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_directory(dir.File("real"));
  dir.Write("real/target.ind", "old");
  fs::create_symlink("real/target.ind", dir.File("link.ind"));
  fs::create_symlink("real/later.ind", dir.File("dangling.ind"));
  for (const char* link : {"link.ind", "dangling.ind"}) {
    EXPECT_EQ(RunProgram({"-q", "-o", link, "a.idx"}, dir.path()).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.File(link))) << link;
    EXPECT_EQ(dir.Read(link), want) << link;
  }
  EXPECT_EQ(dir.Read("real/target.ind"), want);
  EXPECT_EQ(dir.Read("real/later.ind"), want);
  EXPECT_EQ(Others(dir, {"a.idx", "a.ind", "a.ilg", "new.ind", "real", "link.ind", "dangling.ind"}),
            std::vector<std::string>{});
}

// A FIFO is opened for writing only: a reader that comes late gets the
// whole index, and a reader that stops early ends the run with an error
// rather than leaving it waiting.
TEST(KeepOldIndex, Fifo) {
  TempDir dir;
  // Small enough for the FIFO's buffer.
  dir.Write("small.idx", Entries(100));
  const std::string small = GoodIndex(dir, "small.idx");
  ASSERT_EQ(mkfifo(dir.File("out.ind").c_str(), 0666), 0);

  pid_t pid = StartProgram({"-q", "-o", "out.ind", "small.idx"}, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Opened without waiting for a writer, as none may be left.
  int fd = open(dir.File("out.ind").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETFL, 0);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fd);
  EXPECT_EQ(WaitProgram(pid), 0);
  EXPECT_EQ(got, small);

  // Larger than the FIFO's buffer.
  dir.Write("a.idx", Entries(20000));
  pid = StartProgram({"-q", "-o", "out.ind", "-t", "a.ilg", "a.idx"}, dir.path());
  fd = open(dir.File("out.ind").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_GT(read(fd, buf, 100), 0);
  close(fd);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    WaitProgram(pid);
    FAIL() << "the run waits for a reader that has gone";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_NE(dir.Read("a.ilg").find("write out.ind: Broken pipe\n"), std::string::npos) << dir.Read("a.ilg");
}

// The new file stands beside the file a link leads to, and goes again when
// discarded; a descriptor's name writes that descriptor.
TEST(KeepOldIndex, TemporaryBesideTheTarget) {
  TempDir dir;
  dir.Write("real/x.ind", "old");
  fs::create_symlink("real/x.ind", dir.File("link.ind"));
  OutputFile file(dir.File("link.ind"));
  ASSERT_GE(file.fd(), 0);
  EXPECT_EQ(fs::path(file.temporary()).parent_path(), fs::path(dir.File("real")));
  file.Discard();
  EXPECT_EQ(dir.Read("real/x.ind"), "old");
  EXPECT_EQ(Others(dir, {"real", "link.ind"}), std::vector<std::string>{});
  EXPECT_EQ(fs::directory_iterator(dir.File("real"))->path().filename(), "x.ind");

  OutputFile out("/dev/stdout");
  EXPECT_EQ(out.fd(), STDOUT_FILENO);
  EXPECT_EQ(out.temporary(), "");
}
#endif

}  // namespace
}  // namespace hanzisorter
