// Naming input that is not in the encoding it is read in: the lines of a
// file that hold undecodable bytes, and the other encodings that would read
// it cleanly, logged once for the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding.h"

namespace hanzisorter {

// Lines of a file that hold bytes not valid in an encoding.
struct InvalidLines {
  int64_t first = 0;  // the first of them; 0 when there is none
  int64_t count = 0;
};

// Reads `raw` to its end as `encoding` (one of the names of -enc) and finds
// the lines with undecodable bytes; with `first_only` it stops at the first.
// A read error ends the search with what it found.
InvalidLines FindInvalidLines(ByteReader& raw, std::string_view encoding, bool first_only = false);

// Where a file's bytes can be read again from their start, for the check:
// the descriptor and the offset they start at, or else a copy of them.
struct RawSource {
  int fd = -1;
  int64_t offset = 0;
  const std::string* copy = nullptr;
};

// Logs once for the file `name`, read as `encoding`, that it holds bytes
// not valid there: its first such line, how many lines hold them, and the
// other encodings in which it reads cleanly, to be chosen with `option`
// (-enc or -senc). Logs nothing when the file is clean.
void ReportInvalidBytes(const RawSource& raw, std::string_view name, std::string_view encoding,
                        std::string_view option);

// Reads past a UTF-8 byte-order mark at the start of the file open as
// `fd`, which must stand at its start.
void SkipBom(int fd);

// A reader that keeps a copy of what it passes on from another, for input
// that cannot be read twice (a pipe).
class CopyingReader : public ByteReader {
 public:
  explicit CopyingReader(ByteReader& src) : src_(src) {}
  const Error* Read(char* buf, size_t n, size_t* got) override {
    const Error* err = src_.Read(buf, n, got);
    copy.append(buf, *got);
    return err;
  }
  std::string copy;

 private:
  ByteReader& src_;
};

}  // namespace hanzisorter
