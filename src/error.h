// Error values. Operations below the run driver return a `const Error*`
// beside their result: nullptr is success. The two shared values below are
// recognised by identity, never by their text; other errors are owned by
// whoever produced them (a reader keeps its last error, for instance).
#pragma once

#include <string>
#include <string_view>

namespace hanzisorter {

struct Error {
  std::string message;
};

// The end of the data: a state, not a failure.
extern const Error* const EndOfData;
// The one syntax error of the entry and page scanners.
extern const Error* const ScanSyntaxError;

}  // namespace hanzisorter

namespace hanzisorter {

// "<op> <name>: <reason>", the text of a failed system call on a file.
std::string SystemErrorText(std::string_view op, std::string_view name, int errnum);

}  // namespace hanzisorter
