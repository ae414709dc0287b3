// The platform layer on Linux and other POSIX systems.
#include "platform/platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstring>
#include <iterator>

extern char** environ;

namespace hanzisorter::platform {

namespace {

FileStatus StatusOf(const struct stat& st) {
  return {S_ISREG(st.st_mode), static_cast<uint64_t>(st.st_size), static_cast<uint32_t>(st.st_mode & 07777)};
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The new file of the run, for the handler of the signals that end a run
// on request: it removes the file and then lets the signal end the run. A
// fixed buffer: the handler may do no more than an unlink.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
char pending[PATH_MAX];
struct sigaction before[std::size(kEndingSignals)];

void RemovePending(int sig) {
  if (pending[0]) ::unlink(pending);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void StartRun() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as the lower ones are open.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) ::_exit(1);
  }
  ::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // Buffers under 2 MB come from the heap (larger ones are mapped in 2 MB
  // pages, see PageBuffer), and the heap keeps a few MB that are freed: the
  // stages then reuse pages that earlier ones touched rather than fault in
  // fresh ones, each of which costs the system a trap and a zeroing.
  mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

int OpenRead(const std::string& name) { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenWrite(const std::string& name) {
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int OpenWriteExisting(const std::string& name) { return ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); }

bool Stat(const std::string& name, FileStatus* status) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  if (status) *status = StatusOf(st);
  return true;
}

bool StatDescriptor(int fd, FileStatus* status) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (status) *status = StatusOf(st);
  return true;
}

bool Identify(const std::string& name, FileId* id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

std::string FollowLinks(const std::string& name) {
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

bool Writable(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }

int CreateTemporary(std::string* name) { return ::mkostemp(name->data(), O_CLOEXEC); }

void SetPermissions(int fd, std::optional<uint32_t> mode) {
  if (!mode) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, static_cast<mode_t>(*mode));  // where the file system has no permissions, none
}

bool Replace(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

void Remove(const std::string& name) { ::unlink(name.c_str()); }

void RemoveOnInterrupt(const std::string& name) {
  if (name.size() >= sizeof pending) return;
  std::memcpy(pending, name.c_str(), name.size() + 1);
  struct sigaction act = {};
  act.sa_handler = RemovePending;
  sigemptyset(&act.sa_mask);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    ::sigaction(kEndingSignals[i], nullptr, &before[i]);
    // A signal ignored by whoever started the run stays ignored.
    if (before[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &act, nullptr);
  }
}

void KeepOnInterrupt() {
  if (!pending[0]) return;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &before[i], nullptr);
  pending[0] = '\0';
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void WriteStderr(std::string_view s) { WriteAll(STDERR_FILENO, s); }

std::optional<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> copies{program};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : copies) argv.push_back(s.data());
  argv.push_back(nullptr);

  // posix_spawnp searches PATH only, and only for a name without "/".
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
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

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void* MapMemory(size_t bytes, size_t align) {
  // Map enough to place an `align` boundary at the start, then give back
  // what lies before and after.
  size_t reserve = bytes + align;
  void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* start = static_cast<std::byte*>(p);
  auto at = reinterpret_cast<uintptr_t>(start);
  size_t skip = (align - at % align) % align;
  if (skip) ::munmap(start, skip);
  if (reserve - skip > bytes) ::munmap(start + skip + bytes, reserve - skip - bytes);
  return start + skip;
}

void UnmapMemory(void* data, size_t bytes) { ::munmap(data, bytes); }

void AdviseHugePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(data, bytes, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void DiscardMemory(void* data, size_t bytes) { ::madvise(data, bytes, MADV_DONTNEED); }

void AdvisePopulate(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  ::madvise(data, bytes, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

Profiler LoadProfiler() {
  // Loaded only for a run that asks for it: linking it in would cost every
  // run the loading of it and of its unwinder.
  Profiler profiler;
  void* lib = ::dlopen("libprofiler.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib) {
    profiler.start = reinterpret_cast<int (*)(const char*)>(::dlsym(lib, "ProfilerStart"));
    profiler.stop = reinterpret_cast<void (*)()>(::dlsym(lib, "ProfilerStop"));
  }
  return profiler;
}

void WithoutStderr(void (*f)()) {
  int saved = ::dup(STDERR_FILENO);
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
  f();
  if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
  if (null >= 0) ::close(null);
  if (saved >= 0) ::close(saved);
}

}  // namespace hanzisorter::platform
