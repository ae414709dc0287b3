#include "kpathsea/kpathsea.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "test_util.h"

namespace hanzisorter::kpathsea {
namespace {

using testing_util::PathOf;
using testing_util::ReadFile;
using testing_util::TempDir;

#ifdef _WIN32
constexpr char kPathSeparator = ';';
#else
constexpr char kPathSeparator = ':';
#endif

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  // The old value is copied because setting the variable may invalidate the pointer getenv gave.
  // The name is kept as a bare pointer, so it must outlive the object, as a literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    Set(value.c_str());
  }
  // A variable that was unset before is removed again rather than left empty.
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
#ifdef _WIN32
    ::_putenv_s(name_, value ? value : "");
#else
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
#endif
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Runs `f` with standard error sent to a file, and returns what reached it.
template <typename F>
std::string StderrOf(F f) {
  // Redirecting descriptor 2 itself, not a C++ stream, also catches what a child process writes,
  // since it inherits the descriptor.
  TempDir dir;
  std::string name = dir.Write("stderr", "");
  int fd = platform::OpenWrite(name);
  int saved = ::dup(2);
  ::dup2(fd, 2);
  f();
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  // The text is read before the temporary folder goes out of scope.
  return ReadFile(name);
}

// The stand-in kpsewhich (tests/kpsewhich_standin.cpp) on the search path,
// with a folder of its own for what it finds and what it records.
class StandIn {
 public:
  StandIn() : env_("HZS_STANDIN", dir_.path()) { std::filesystem::create_directories(PathOf(dir_.path() + "/tree")); }
  std::string bin() const { return testing_util::NameOf(std::filesystem::absolute(HANZISORTER_STANDIN_DIR)); }
  std::string Add(const std::string& name) const { return dir_.Write("tree/" + name, ""); }
  std::string args() const { return ReadFile(dir_.path() + "/args"); }
  std::string stdin_name() const { return ReadFile(dir_.path() + "/stdin"); }
  bool called() const { return std::filesystem::exists(PathOf(dir_.path() + "/args")); }
  void Forget() const { std::filesystem::remove(PathOf(dir_.path() + "/args")); }

 private:
  // Must stay declared before env_, whose initializer uses its path.
  TempDir dir_;
  ScopedEnv env_;
};

std::string OriginalPath() {
  const char* p = ::getenv("PATH");
  return p ? p : "";
}

TEST(FindFile, ExistingNameIsReturnedUnchanged) {
  StandIn kpse;
  ScopedEnv path("PATH", kpse.bin() + kPathSeparator + OriginalPath());
  TempDir dir;
  std::string file = dir.Write("here.ist", "");
  std::filesystem::create_directory(PathOf(dir.path() + "/folder"));
  // The tree holds the same name, so a needless lookup would succeed; only the missing record
  // shows that none was made.
  kpse.Add("here.ist");
  EXPECT_EQ(FindFile(file), file);
  EXPECT_EQ(FindFile(dir.path() + "/folder"), dir.path() + "/folder");
  EXPECT_FALSE(kpse.called());
}

TEST(FindFile, AsksKpsewhichOtherwise) {
  StandIn kpse;
  ScopedEnv path("PATH", kpse.bin() + kPathSeparator + OriginalPath());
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
      // Each argument reaches it whole, whatever the system's quoting rules.
      {"论文 样式.ist", true, true, "论文 样式.ist\n"},
      {"- two  spaces\t.ist", false, false, "--\n- two  spaces\t.ist\n"},
      {"say \"hi\".ist", false, false, "say \"hi\".ist\n"},
      {"back\\\\\"slash\\", false, false, "back\\\\\"slash\\\n"},
      {"-\"", false, false, "--\n-\"\n"},
  };
  for (const Case& c : cases) {
    std::string in_tree = c.in_tree ? kpse.Add(c.name) : "";
    // Without this, a case that never ran the program would pass on the previous case's record.
    kpse.Forget();
    std::string got;
    std::string complaints = StderrOf([&] { got = FindFile(c.name); });
    EXPECT_EQ(got, c.found ? in_tree : "") << c.name;
    EXPECT_EQ(kpse.args(), c.args) << c.name;
    EXPECT_EQ(kpse.stdin_name(), "null\n") << c.name;
    EXPECT_EQ(complaints, "") << c.name;
  }
}

TEST(FindFile, NoKpsewhichOnTheSearchPath) {
  TempDir empty;
  // PATH is replaced, not extended, so an installed kpsewhich can't be found either.
  ScopedEnv path("PATH", empty.path());
  EXPECT_EQ(FindFile("hzs-nowhere.ist"), "");
}

// The real program, where a TeX installation provides one.
TEST(FindFile, RealKpsewhich) {
  bool installed = false;
  std::stringstream dirs(OriginalPath());
  for (std::string d; std::getline(dirs, d, kPathSeparator);)
#ifdef _WIN32
    if (!d.empty() && std::filesystem::exists(PathOf(d + "/kpsewhich.exe"))) installed = true;
#else
    if (!d.empty() && ::access((d + "/kpsewhich").c_str(), X_OK) == 0) installed = true;
#endif
  if (!installed) GTEST_SKIP() << "kpsewhich is not installed";

  TempDir dir;
  std::string file = dir.Write("hzs-real-style.ist", "");
  ScopedEnv indexstyle("INDEXSTYLE", dir.path());
  ScopedEnv texinputs("TEXINPUTS", dir.path());
  std::string got = FindFile("hzs-real-style.ist");
  // Stops here on an empty result, because equivalent throws when a path does not exist.
  ASSERT_FALSE(got.empty());
  // Compares the files, not the strings, as the program may spell the same path differently.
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
