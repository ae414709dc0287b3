/*
 * Runs the built program as a child process and collects its exit status and output. RunProgram
 * covers a whole run: on Windows the standard streams are files in a temporary directory, read
 * once the child has ended; elsewhere they are pipes served by one poll loop, so neither side
 * waits forever on a full pipe. StartProgram forks and returns at once, and its pid goes to
 * WaitProgram, which reaps the child.
 */
#include "run_program.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace hanzisorter::testing_util {

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& s) { return PathOf(s).wstring(); }

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows, so a run is held back until the next
    // character is known. Before a quote each is doubled and one more escapes the quote: one
    // backslash and a quote become three backslashes and a quote.
    q.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    q.push_back(c);
  }
  // The closing quote comes next, so trailing backslashes are doubled, or the last would escape
  // it.
  q.append(backslashes * 2, L'\\');
  return q + L"\"";
}

HANDLE OpenInherited(const std::wstring& name, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use the handle as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

}  // namespace

// Standard input, output and error through files, which need no threads
// to keep pipes from filling.
RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  TempDir io;
  io.Write("in", input);
  std::wstring prog = std::filesystem::absolute(HANZISORTER_BINARY).wstring();
  std::wstring line = Quoted(prog);
  for (const std::string& a : args) line += L" " + Quoted(Wide(a));
  HANDLE in = OpenInherited(Wide(io.File("in")), false);
  HANDLE out = OpenInherited(Wide(io.File("out")), true);
  HANDLE err = OpenInherited(Wide(io.File("err")), true);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring dir = cwd.empty() ? std::wstring() : Wide(cwd);
  // Wine, busy with many tests at once, now and then fails to start a
  // process; a test of the program must not fail for that.
  DWORD error = 0;
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    // CreateProcessW may modify the command line in place, hence the writable buffer.
    started = ::CreateProcessW(prog.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               dir.empty() ? nullptr : dir.c_str(), &startup, &process);
    // Taken at once, before the next attempt's calls can overwrite it.
    if (!started) error = ::GetLastError();
  }
  for (HANDLE h : {in, out, err}) ::CloseHandle(h);
  if (!started) throw std::runtime_error("CreateProcess: error " + std::to_string(error));
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  RunResult r;
  r.status = static_cast<int>(status);
  // The files are complete only now that the child has ended.
  r.out = io.Read("out");
  r.err = io.Read("err");
  return r;
}

#else

RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // The child keeps only descriptors 0 to 2. A leftover copy of in[1] would keep its standard
  // input from ever reaching the end.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // A program that exits without reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  std::string prog = std::filesystem::absolute(HANZISORTER_BINARY).string();
  std::vector<char*> argv{prog.data()};
  // argv points into these strings, so the vector is filled before any pointer is taken and
  // outlives the spawn.
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // While the parent held out[1] or err[1], read would never return 0 and the loop below would not
  // end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn");

  RunResult r;
  size_t written = 0;
  // With nothing to feed, the child sees the end of its input at once; -1 marks the pipe as closed
  // from here on.
  if (input.empty()) close(in[1]), in[1] = -1;
  // A blocking write larger than the free room would stall here while the child waits for its
  // output to be read.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  // Ends when both outputs reach their end, even if input is left unwritten.
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    poll(fds, in[1] >= 0 ? 3 : 2, -1);
    char buf[65536];
    auto drain = [&](int fd, std::string& to, bool& open) {
      ssize_t n = read(fd, buf, sizeof buf);
      // A negative result leaves the stream open, so the next poll tries again.
      if (n > 0) to.append(buf, static_cast<size_t>(n));
      else if (n == 0) open = false;
    };
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) drain(out[0], r.out, out_open);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) drain(err[0], r.err, err_open);
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      // A write may take only a part: of 100000 bytes, 65536 taken leave 34464 for later rounds.
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // Death by a signal gives plain -1 here, while WaitProgram tells which signal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

pid_t StartProgram(const std::vector<std::string>& args, const std::string& cwd, const std::function<void()>& setup,
                   const std::string& out, const std::string& err) {
  // Strings and argv are built before the fork, as allocating in the child of a threaded process
  // can deadlock.
  std::string prog = std::filesystem::absolute(HANZISORTER_BINARY).string();
  std::vector<std::string> copy = args;
  std::vector<char*> argv{prog.data()};
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string out_name = out.empty() ? "/dev/null" : out;
  std::string err_name = err.empty() ? "/dev/null" : err;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid > 0) return pid;
  // The child: only calls that are safe after a fork, then the program.
  int in_fd = open("/dev/null", O_RDONLY);
  // Opened before the chdir, so relative names count from the caller's directory, not from cwd.
  int out_fd = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int err_fd = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0)
    _exit(127);
  // If the parent had a standard descriptor closed, open may have returned 0, 1 or 2 itself, which
  // must stay open.
  for (int fd : {in_fd, out_fd, err_fd})
    if (fd > 2) close(fd);
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  // An ignored signal stays ignored across exec, and RunProgram ignores SIGPIPE in this process.
  signal(SIGPIPE, SIG_DFL);
  // Runs after the streams and directory are set, so it can replace either and use names relative
  // to cwd.
  if (setup) setup();
  execv(prog.c_str(), argv.data());
  // Reached only when execv fails; _exit skips the exit handlers and buffers copied from the
  // parent.
  _exit(127);
}

int WaitProgram(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid");
  }
  // Exit status 3 gives 3 and SIGKILL gives -9, so the two kinds cannot be confused.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
}

#endif

}  // namespace hanzisorter::testing_util
