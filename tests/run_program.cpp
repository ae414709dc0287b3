/*
 * Spawns the program with its three standard streams on pipes and serves them all from one poll
 * loop, so that neither process blocks on a full pipe while the other waits for it. The child is
 * reaped only after both of its outputs have reached end of file. TempDir gives a test its own
 * directory for the files of such a run.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace hanzisorter::testing_util {

RunResult RunProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // File actions run in the order added, so the copies onto 0, 1 and 2 exist before the originals
  // are closed. A child still holding in[1] would never see the end of its input.
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  // A program that exits without reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  std::string prog = std::filesystem::absolute(HANZISORTER_BINARY).string();
  std::vector<char*> argv{prog.data()};
  std::vector<std::string> copy = args;
  // argv needs writable strings, so it points into a copy that outlives the spawn.
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // While this process holds a write end, read cannot return 0 and the loop below would not
  // finish.
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn");

  RunResult r;
  size_t written = 0;
  // -1 marks the input pipe as closed from here on.
  if (input.empty()) close(in[1]), in[1] = -1;
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  // A blocking write of a long input would stop the draining of the outputs.
  if (in[1] >= 0) fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    poll(fds, in[1] >= 0 ? 3 : 2, -1);
    char buf[65536];
    auto drain = [&](int fd, std::string& to, bool& open) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) to.append(buf, static_cast<size_t>(n));
      else if (n == 0) open = false;
    };
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) drain(out[0], r.out, out_open);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) drain(err[0], r.err, err_open);
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A failed write ends the feeding but not the collecting of output.
      if (n < 0 || written == input.size()) close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "hanzisorter-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so the name is stored only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& data) const {
  std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
  std::ofstream(File(name), std::ios::binary) << data;
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

}  // namespace hanzisorter::testing_util
