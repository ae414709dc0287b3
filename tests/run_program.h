// Runs the built hanzisorter as a user would, for whole-run tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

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

}  // namespace hanzisorter::testing_util
