#include "kpathsea/kpathsea.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_util.h"

namespace hanzisorter::kpathsea {
namespace {

using testing_util::ReadFile;
using testing_util::TempDir;

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs `f` with standard error sent to a file, and returns what reached it.
template <typename F>
std::string StderrOf(F f) {
  char tmpl[] = "/tmp/hzs-stderr-XXXXXX";
  int fd = ::mkstemp(tmpl);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(fd, STDERR_FILENO);
  f();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::string text = ReadFile(tmpl);
  ::unlink(tmpl);
  return text;
}

// A stand-in kpsewhich that searches one folder, takes a leading "-" for an
// option as the real one does, complains on standard error, and records
// its arguments and its standard input.
class StandIn {
 public:
  StandIn() {
    tree_ = dir_.path() + "/tree";
    std::filesystem::create_directories(tree_);
    const std::string& d = dir_.path();
    dir_.Write("bin/kpsewhich",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > " + d + "/args\n"
               "readlink /proc/$$/fd/0 > " + d + "/stdin\n"
               "echo 'kpsewhich: looking' >&2\n"
               "if [ \"$1\" = -- ]; then shift; else case \"$1\" in -*) exit 2;; esac; fi\n"
               "[ $# -eq 1 ] || exit 3\n"
               "if [ \"$1\" = fails.ist ]; then echo " + tree_ + "/fails.ist; exit 1; fi\n"
               "if [ -e \"" + tree_ + "/$1\" ]; then printf ' \\t" + tree_ + "/%s \\n\\n' \"$1\"; exit 0; fi\n"
               "exit 1\n",
               0755);
  }
  std::string bin() const { return dir_.path() + "/bin"; }
  std::string Add(const std::string& name) const { return dir_.Write("tree/" + name, ""); }
  std::string args() const { return ReadFile(dir_.path() + "/args"); }
  std::string stdin_name() const { return ReadFile(dir_.path() + "/stdin"); }
  bool called() const { return std::filesystem::exists(dir_.path() + "/args"); }
  void Forget() const { std::filesystem::remove(dir_.path() + "/args"); }

 private:
  TempDir dir_;
  std::string tree_;
};

std::string OriginalPath() {
  const char* p = ::getenv("PATH");
  return p ? p : "";
}

TEST(FindFile, ExistingNameIsReturnedUnchanged) {
  StandIn kpse;
  ScopedEnv path("PATH", kpse.bin() + ":" + OriginalPath());
  TempDir dir;
  std::string file = dir.Write("here.ist", "");
  std::filesystem::create_directory(dir.path() + "/folder");
  kpse.Add("here.ist");
  EXPECT_EQ(FindFile(file), file);
  EXPECT_EQ(FindFile(dir.path() + "/folder"), dir.path() + "/folder");
  EXPECT_FALSE(kpse.called());
}

TEST(FindFile, AsksKpsewhichOtherwise) {
  StandIn kpse;
  ScopedEnv path("PATH", kpse.bin() + ":" + OriginalPath());
  struct Case {
    std::string name;
    bool in_tree;
    bool found;
    std::string args;
  } cases[] = {
      {"hzs-found.ist", true, true, "hzs-found.ist\n"},
      {"hzs-missing.ist", false, false, "hzs-missing.ist\n"},
      {"fails.ist", true, false, "fails.ist\n"},  // prints a path but fails
      {"-dash.ist", true, true, "--\n-dash.ist\n"},
      {"-", true, true, "--\n-\n"},
      {"a-b.ist", true, true, "a-b.ist\n"},
  };
  for (const Case& c : cases) {
    std::string in_tree = c.in_tree ? kpse.Add(c.name) : "";
    kpse.Forget();
    std::string got;
    std::string complaints = StderrOf([&] { got = FindFile(c.name); });
    EXPECT_EQ(got, c.found ? in_tree : "") << c.name;
    EXPECT_EQ(kpse.args(), c.args) << c.name;
    EXPECT_EQ(kpse.stdin_name(), "/dev/null\n") << c.name;
    EXPECT_EQ(complaints, "") << c.name;
  }
}

TEST(FindFile, NoKpsewhichOnTheSearchPath) {
  TempDir empty;
  ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(FindFile("hzs-nowhere.ist"), "");
}

// The real program, where a TeX installation provides one.
TEST(FindFile, RealKpsewhich) {
  bool installed = false;
  std::stringstream dirs(OriginalPath());
  for (std::string d; std::getline(dirs, d, ':');)
    if (!d.empty() && ::access((d + "/kpsewhich").c_str(), X_OK) == 0) installed = true;
  if (!installed) GTEST_SKIP() << "kpsewhich is not installed";

  TempDir dir;
  std::string file = dir.Write("hzs-real-style.ist", "");
  ScopedEnv indexstyle("INDEXSTYLE", dir.path());
  ScopedEnv texinputs("TEXINPUTS", dir.path());
  std::string got = FindFile("hzs-real-style.ist");
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::filesystem::equivalent(got, file)) << got;
  EXPECT_EQ(FindFile("hzs-real-missing-style.ist"), "");
  // Without "--" it would take this name for an unknown option.
  std::string dash = dir.Write("-hzs-real-style.ist", "");
  got = FindFile("-hzs-real-style.ist");
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(std::filesystem::equivalent(got, dash)) << got;
}

}  // namespace
}  // namespace hanzisorter::kpathsea
