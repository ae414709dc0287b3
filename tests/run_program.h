// Runs the built hanzisorter as a user would, for whole-run tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hanzisorter::testing_util {

struct RunResult {
  int status = -1;  // exit status, or -1 when killed
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the program with `args` in directory `cwd` (empty: the current one),
// feeding `input` on standard input.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::string& input = "");

#ifndef _WIN32
// Starts the program with `args` in directory `cwd` without waiting for it.
// Standard input is /dev/null; standard output and error go to the files
// named (empty: /dev/null). `setup` runs in the new process right before
// the program starts: resource limits, closed descriptors and the like.
pid_t StartProgram(const std::vector<std::string>& args, const std::string& cwd,
                   const std::function<void()>& setup = {}, const std::string& out = "",
                   const std::string& err = "");
// Waits for a started program: its exit status, or minus the number of the
// signal that ended it.
int WaitProgram(pid_t pid);
#endif

// A UTF-8 name as a path, and back: on Windows paths hold UTF-16.
inline std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string NameOf(const std::filesystem::path& path) {
  std::u8string s = path.generic_u8string();
  return std::string(s.begin(), s.end());
}

// The error of reading a folder as a file: on POSIX systems it opens and
// its reading fails, on Windows its opening.
#ifdef _WIN32
inline std::string FolderReadError(const std::string& name) { return "open " + name + ": Is a directory"; }
#else
inline std::string FolderReadError(const std::string& name) { return "read " + name + ": Is a directory"; }
#endif

// A fresh empty directory (named with "/" on every system), removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& data) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace hanzisorter::testing_util
