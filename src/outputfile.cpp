#include "outputfile.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "error.h"
#include "platform/platform.h"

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

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
  if (name.empty()) {
    fd_ = STDOUT_FILENO;
    return;
  }
  if (int fd = NamedDescriptor(name); fd >= 0) {
    if (!platform::StatDescriptor(fd)) {
      error_ = errno;
      return;
    }
    fd_ = fd;
    return;
  }
  platform::FileStatus st;
  bool exists = platform::Stat(name, &st);
  if (!exists && errno != ENOENT) {
    error_ = errno;
    return;
  }
  owned_ = true;
  if (exists && !st.regular) {
    // A FIFO, a terminal, a device: written as it is, from its start, in
    // order; only a reader may read it.
    fd_ = platform::OpenWriteExisting(name);
    if (fd_ < 0) error_ = errno;
    return;
  }
  target_ = platform::FollowLinks(name);
  if (target_.empty()) {
    error_ = errno;
    return;
  }
  // A file that may not be written is not replaced either.
  if (exists && !platform::Writable(target_)) {
    error_ = errno;
    return;
  }
  std::string temp = target_ + ".tmp-XXXXXX";
  fd_ = platform::CreateTemporary(&temp);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  temp_ = temp;
  // Removed when the run is ended on request (Ctrl-C, kill, a closed
  // terminal).
  platform::RemoveOnInterrupt(temp_);
  // The old file's permissions, else those a new file gets.
  platform::SetPermissions(fd_, exists ? std::optional<uint32_t>(st.mode) : std::nullopt);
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
  if (!platform::Replace(temp_, target_)) {
    int e = errno;
    Discard();
    return SystemErrorText("rename", name_, e);
  }
  temp_.clear();
  platform::KeepOnInterrupt();
  return {};
}

void OutputFile::Discard() {
  if (owned_ && fd_ >= 0) ::close(fd_);
  owned_ = false;
  fd_ = -1;
  if (!temp_.empty()) {
    platform::Remove(temp_);
    temp_.clear();
    platform::KeepOnInterrupt();
  }
}

}  // namespace hanzisorter
