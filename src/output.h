// Writing the index: sorting and grouping into the output index, then the
// formatted text through the output encoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index.h"

namespace hanzisorter {

class Arena;
class ByteWriter;
class Encoder;
struct Error;
struct OutputOptions;
struct OutputStyle;

// Sorts and groups the entries with the collation named by option.sort.
OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option,
                           const OutputStyle& style, Arena& arena);

// Writes the index to option.output, or to standard output when it is empty.
// A file that cannot be created, written or closed ends the run.
void Output(const OutputIndex& o, const OutputOptions& option);

// The text sink of the writer: UTF-8 in, the index encoding out. Text is
// gathered in one large buffer and encoded and written a buffer at a time.
// A character that the encoding cannot hold is written as "?" and named in
// the log. After the first error of the destination nothing more is
// written; the error is kept for the caller.
class EncodingWriter {
 public:
  EncodingWriter(ByteWriter& dst, Encoder& encoder);
  EncodingWriter(const EncodingWriter&) = delete;
  EncodingWriter& operator=(const EncodingWriter&) = delete;

  void Write(std::string_view utf8) {
    text_.append(utf8);
    if (text_.size() >= kBufferSize) Drain();
  }
  // The text of a page, without a temporary string.
  void WritePage(const Page& page);

  // Encodes and writes everything buffered; returns the first error.
  const Error* Flush();
  const Error* error() const { return error_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  void Drain();

  ByteWriter& dst_;
  Encoder& encoder_;
  std::string text_;   // UTF-8 not yet encoded
  std::string bytes_;  // encoded, reused between drains
  const Error* error_ = nullptr;
};

// The whole index text, preamble to postamble, into `out`.
void writeIndex(EncodingWriter& out, const OutputIndex& o);

// The page list of one item of the given level, right after its text.
void writePage(EncodingWriter& out, int64_t level, std::span<const PageRange> pageranges,
               const OutputStyle& style);
// One page range, wrapped in its begin page's encap command.
void Write(const PageRange& range, EncodingWriter& out, const OutputStyle& style);

}  // namespace hanzisorter
