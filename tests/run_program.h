// Runs the built hanzisorter as a user would, for whole-run tests.
#pragma once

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

// A fresh empty directory, removed with its contents when the object dies.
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
