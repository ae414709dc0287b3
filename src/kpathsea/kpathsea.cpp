/*
 * Turns a file name into a path: a name that stat accepts is returned unchanged, and otherwise the
 * external program kpsewhich is run and its trimmed output becomes the answer. The child's output
 * travels through a pipe that is read to its end before the child is waited for. A failure at any
 * step ends as an empty string, so the caller learns that nothing was found but not why.
 */
#include "kpathsea/kpathsea.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "utf8.h"

extern char** environ;

namespace hanzisorter::kpathsea {

namespace {

// Runs `kpsewhich name`, found through the executable search path, with no
// input and its complaints discarded. Its standard output, or none when it
// cannot be started or does not succeed.
std::optional<std::string> RunKpsewhich(const std::string& name) {
  int out[2];
  // Both pipe ends close themselves when the child starts its program; the copy made on standard
  // output does not inherit that flag and stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::string program = "kpsewhich";
  std::string end_of_options = "--";
  std::string arg = name;
  std::vector<char*> argv{program.data()};
  // A name that begins with "-" would otherwise be read as an option.
  if (arg.starts_with('-')) argv.push_back(end_of_options.data());
  argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent has to close its own write end before reading, or read would never report the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);

  // Waiting comes after reading because a child that fills the pipe blocks until someone empties
  // it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

// Keeps inner spaces: " a b " gives first 1 and last 4, hence "a b". While first equals the
// length, no other character has been seen.
std::string TrimSpace(std::string_view s) {
  size_t first = s.size();
  size_t last = 0;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (!IsSpace(d.r)) {
      if (first == s.size()) first = i;
      last = i + d.size;
    }
    i += d.size;
  }
  if (first == s.size()) return {};
  return std::string(s.substr(first, last - first));
}

}  // namespace

std::string FindFile(std::string_view name) {
  std::string path(name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return path;
  std::optional<std::string> found = RunKpsewhich(path);
  if (!found) return {};
  return TrimSpace(*found);
}

}  // namespace hanzisorter::kpathsea
