#include "outputfile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "error.h"

namespace hanzisorter {

namespace {

// The descriptor that names such as /dev/stdout and /dev/fd/3 stand for.
// It is written itself: opening the name again would start at the file's
// beginning, without the descriptor's append flag, or would replace a
// file that the descriptor has open.
int NamedDescriptor(std::string_view name) {
  if (name == "/dev/stdout") return STDOUT_FILENO;
  if (name == "/dev/stderr") return STDERR_FILENO;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view digits = name.substr(prefix.size());
    int fd = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) return fd;
  }
  return -1;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The file that the rename is to replace: the name itself, or with
// symbolic links followed, the file they lead to, which need not exist
// yet. Empty (with errno) when the links cannot be followed.
std::string Target(const std::string& name) {
  std::string path = name;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : "";
    if (!S_ISLNK(st.st_mode)) return path;
    if (links == 40) {
      errno = ELOOP;
      return "";
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    if (n < 0) return "";
    std::string to(buf, static_cast<size_t>(n));
    path = to.starts_with('/') ? to : DirectoryOf(path) + to;
  }
}

// The new file of the run, for the handler of the signals that end a run
// on request (Ctrl-C, kill, a closed terminal): it removes the file and
// then lets the signal end the run. A fixed buffer: the handler may do no
// more than an unlink.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char pending[PATH_MAX];
struct sigaction before[std::size(kEndingSignals)];

void RemovePending(int sig) {
  if (pending[0]) ::unlink(pending);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void WatchEndingSignals(const std::string& temp) {
  if (temp.size() >= sizeof pending) return;
  std::memcpy(pending, temp.c_str(), temp.size() + 1);
  struct sigaction act = {};
  act.sa_handler = RemovePending;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &before[i]);
    // A signal ignored by whoever started the run stays ignored.
    if (before[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &act, nullptr);
  }
}

void UnwatchEndingSignals() {
  if (!pending[0]) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &before[i], nullptr);
  pending[0] = '\0';
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
  if (name.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  if (int fd = NamedDescriptor(name); fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      error_ = errno;
      return;
    }
    fd_ = fd;
    return;
  }
  struct stat st;
  bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    error_ = errno;
    return;
  }
  owned_ = true;
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO, a terminal, a device: written as it is, from its start, in
    // order; only a reader may read it.
    fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) error_ = errno;
    return;
  }
  target_ = Target(name);
  if (target_.empty()) {
    error_ = errno;
    return;
  }
  // A file that may not be written is not replaced either.
  if (exists && ::access(target_.c_str(), W_OK) != 0) {
    error_ = errno;
    return;
  }
  std::string temp = target_ + ".tmp-XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  temp_ = temp;
  WatchEndingSignals(temp_);
  // The old file's permissions, else those a new file gets.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd_, mode);  // where the file system has no permissions, none
}

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Commit() {
  if (!owned_) return {};
  int fd = fd_;
  fd_ = -1;
  owned_ = false;
  if (::close(fd) != 0) {
    int e = errno;
    Discard();
    return SystemErrorText("close", name_, e);
  }
  if (temp_.empty()) return {};
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int e = errno;
    Discard();
    return SystemErrorText("rename", name_, e);
  }
  temp_.clear();
  UnwatchEndingSignals();
  return {};
}

void OutputFile::Discard() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  owned_ = false;
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
    UnwatchEndingSignals();
  }
}

}  // namespace hanzisorter
