/*
 * Turns messages and their operands into text and writes each as one line. Sprintf or Sprintln
 * builds the string, the functions in log hand it to Emit, and Emit picks the destinations from
 * the shared state, which the two setup functions and Capture change. The fatal functions write
 * their line the same way and then end the process.
 */
#include "log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// The log's destinations: the one piece of global mutable state.
struct LogState {
  bool to_stderr = true;
  int file_fd = -1;
  std::string* capture = nullptr;
};
LogState state;

// A capture takes the line alone: neither standard error nor the file sees it.
void Emit(std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  if (state.capture) {
    state.capture->append(line);
    return;
  }
  if (state.to_stderr) platform::WriteStderr(line);
  if (state.file_fd >= 0) platform::WriteAll(state.file_fd, line);
}

// _exit runs no destructors or exit handlers, so the stdio buffers are flushed by hand first.
[[noreturn]] void Exit() {
  std::fflush(nullptr);
  ::_exit(1);
}

void AppendArg(std::string& out, const LogArg& a) {
  switch (a.kind()) {
    case LogArg::TEXT: out.append(a.text()); break;
    case LogArg::INT: out.append(std::to_string(a.integer())); break;
    case LogArg::CHAR: AppendRune(&out, static_cast<rune>(a.integer())); break;
  }
}

}  // namespace

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += DecodeRune(s.substr(i)).size;
  return n;
}

std::string Sprintf(std::string_view format, std::initializer_list<LogArg> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // The place of the percent sign is kept so that a format ending inside a directive, such as
    // "50%-", is copied out as written.
    size_t start = i++;
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    size_t width = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    char verb = format[i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    // The operand's kind, not the verb, decides how it is written: "%s" with the integer 7 gives
    // "7". The verb only names a missing operand, as in "%!d(MISSING)".
    std::string piece;
    if (next == args.end()) {
      piece = std::string("%!") + verb + "(MISSING)";
    } else {
      AppendArg(piece, *next++);
    }
    size_t n = RuneCount(piece);
    // With "%-8s" and "ab", n is 2 and six spaces follow. A longer piece is not cut, and the test
    // keeps the unsigned width - n from wrapping.
    if (n < width && !left) out.append(width - n, ' ');
    out.append(piece);
    if (n < width && left) out.append(width - n, ' ');
  }
  return out;
}

std::string Sprintln(std::initializer_list<LogArg> args) {
  std::string out;
  bool first = true;
  for (const LogArg& a : args) {
    if (!first) out.push_back(' ');
    first = false;
    AppendArg(out, a);
  }
  return out;
}

namespace log {

void Printf(std::string_view format, std::initializer_list<LogArg> args) { Emit(Sprintf(format, args)); }
void Println(std::initializer_list<LogArg> args) { Emit(Sprintln(args) + "\n"); }
void Print(std::string_view message) { Emit(std::string(message)); }

void Fatalf(std::string_view format, std::initializer_list<LogArg> args) {
  Printf(format, args);
  Exit();
}
void Fatalln(std::initializer_list<LogArg> args) {
  Println(args);
  Exit();
}
void Fatal(std::string_view message) {
  Print(message);
  Exit();
}

namespace {
// Shared by every Capture, so a new one clears the text of the last.
std::string captured;
}

Capture::Capture() {
  captured.clear();
  state.capture = &captured;
}
Capture::~Capture() { state.capture = nullptr; }
const std::string& Capture::text() const { return captured; }

}  // namespace log

void setupLog(const std::string& log_file, bool quiet) {
  state.to_stderr = !quiet;
  if (log_file.empty()) {
    state.to_stderr = true;  // no log file: standard error, whatever -q says
    return;
  }
  int fd = platform::OpenWrite(log_file);
  if (fd < 0) {
    // Saved at once, since building the message may change errno.
    int e = errno;
    // Otherwise a quiet run would end without showing why.
    state.to_stderr = true;
    log::Fatalln({"open " + log_file + ": " + std::strerror(e)});
  }
  state.file_fd = fd;
}

void SetupEarlyLog(const std::string& log_file, std::string_view first_line) {
  state.to_stderr = true;
  if (log_file.empty() || state.file_fd >= 0) return;
  int fd = platform::OpenWrite(log_file);
  if (fd < 0) return;  // the error being reported is the one that counts
  // Written past Emit, so that standard error does not get it.
  platform::WriteAll(fd, first_line);
  state.file_fd = fd;
}

}  // namespace hanzisorter
