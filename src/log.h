// The log of a run: bare message lines to standard error, a log file, or
// both, written unbuffered so the file holds every line up to a fatal one.
// Formats know "%s" (text), "%d" (integer), "%c" (character), "%%", and a
// width such as "%-8s", which pads on the right counting code points.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "error.h"
#include "index.h"

namespace hanzisorter {

// One operand of a log line.
class LogArg {
 public:
  enum Kind { TEXT, INT, CHAR };
  LogArg(std::string_view s) : kind_(TEXT), text_(s) {}
  LogArg(const std::string& s) : kind_(TEXT), text_(s) {}
  LogArg(const char* s) : kind_(TEXT), text_(s) {}
  LogArg(const PackedText& s) : kind_(TEXT), text_(s) {}
  LogArg(const Error* e) : kind_(TEXT), text_(e ? std::string_view(e->message) : "<nil>") {}
  LogArg(int v) : kind_(INT), int_(v) {}
  LogArg(long v) : kind_(INT), int_(v) {}
  LogArg(long long v) : kind_(INT), int_(v) {}
  LogArg(unsigned v) : kind_(INT), int_(v) {}
  LogArg(unsigned long v) : kind_(INT), int_(static_cast<int64_t>(v)) {}
  LogArg(unsigned long long v) : kind_(INT), int_(static_cast<int64_t>(v)) {}
  LogArg(char32_t c) : kind_(CHAR), int_(c) {}
  static LogArg Char(rune c) { return LogArg(static_cast<char32_t>(c)); }

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  int64_t integer() const { return int_; }

 private:
  Kind kind_;
  std::string_view text_;
  int64_t int_ = 0;
};

// Applies a format to its operands.
std::string Sprintf(std::string_view format, std::initializer_list<LogArg> args);
// Operands one after another with one space between any two.
std::string Sprintln(std::initializer_list<LogArg> args);
// Counts code points (a byte that does not decode counts as one).
size_t RuneCount(std::string_view s);

namespace log {

// Formatted line: a line feed is added unless the text ends with one.
void Printf(std::string_view format, std::initializer_list<LogArg> args = {});
// A line of operands joined by spaces, then a line feed.
void Println(std::initializer_list<LogArg> args);
// A finished message, written as a formatted line would be.
void Print(std::string_view message);

[[noreturn]] void Fatalf(std::string_view format, std::initializer_list<LogArg> args = {});
[[noreturn]] void Fatalln(std::initializer_list<LogArg> args);
[[noreturn]] void Fatal(std::string_view message);

// Sends captured lines to a string instead of the real destinations while
// it lives (for tests). Fatal still ends the process.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  const std::string& text() const;
};

}  // namespace log

// Directs the log to standard error (unless quiet), and to the log file when
// one is named (`log_file` not empty).
void setupLog(const std::string& log_file, bool quiet);
// For an error found while the options are read, before setupLog: the log
// stays on standard error, whatever -q says, and also goes to the log file
// when one is named and can be created, after `first_line` (the version
// line that begins every log file).
void SetupEarlyLog(const std::string& log_file, std::string_view first_line);

}  // namespace hanzisorter
