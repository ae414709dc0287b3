/*
 * Holds the two shared errors as file-local constants reached through pointers, and formats failed
 * system calls.
 */
#include "error.h"

namespace hanzisorter {

namespace {
const Error end_of_data{"EOF"};
const Error scan_syntax_error{"索引项语法错误"};
}  // namespace

const Error* const EndOfData = &end_of_data;
const Error* const ScanSyntaxError = &scan_syntax_error;

}  // namespace hanzisorter

#include <cstring>

namespace hanzisorter {

// The reason comes in as errnum, so building the string cannot change it.
std::string SystemErrorText(std::string_view op, std::string_view name, int errnum) {
  std::string s(op);
  s += ' ';
  s += name;
  s += ": ";
  s += std::strerror(errnum);
  return s;
}

}  // namespace hanzisorter
