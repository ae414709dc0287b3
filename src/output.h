// Writing the index: sorting and grouping into the output index, then the
// formatted text through the output encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index.h"

namespace hanzisorter {

class ByteWriter;
class Encoder;
struct Error;
struct OutputOptions;
struct OutputStyle;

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
    if (utf8.size() > kBufferSize - used_) {
      Drain();
      if (utf8.size() > kBufferSize) {
        DrainText(utf8);
        return;
      }
    }
    CopySmall(text_.get() + used_, utf8.data(), utf8.size());
    used_ += utf8.size();
  }
  // The text of a page, without a temporary string.
  void WritePage(const Page& page);

  // Where `n` more bytes go when they fit without a drain, else nullptr.
  // Bytes put there count once Commit is given their end; kSpare bytes past
  // the n may be scribbled on. Text written so drains at the same points as
  // the same text given to Write in pieces, as long as `n` bounds the
  // pieces: the log and the writes stay the same.
  static constexpr size_t kSpare = 16;
  char* Room(size_t n) { return n <= kBufferSize - used_ ? text_.get() + used_ : nullptr; }
  void Commit(char* end) { used_ = static_cast<size_t>(end - text_.get()); }
  static char* Put(char* at, std::string_view s) {
    CopySmall(at, s.data(), s.size());
    return at + s.size();
  }

  // Encodes the text written so far, so that a log line given next stands
  // after the lines that the text's unencodable characters give.
  void Settle();
  // Encodes and writes everything buffered; returns the first error.
  const Error* Flush();
  const Error* error() const { return error_; }

  // Text is encoded and written in runs of at most this many bytes.
  static constexpr size_t kBufferSize = 256 * 1024;

 private:
  // Most writes are a few bytes: copied with fixed-size moves, which the
  // compiler inlines, rather than through a call.
  static void CopySmall(char* to, const char* from, size_t n) {
    if (n >= 8 && n <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4 && n < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }

  // Encodes and writes the buffered text.
  void Drain();
  void DrainText(std::string_view utf8);
  // Encodes into bytes_, logging each character the encoding lacks.
  void Encode(std::string_view utf8);

  ByteWriter& dst_;
  Encoder& encoder_;
  const bool pass_through_;
  std::unique_ptr<char[]> text_;  // UTF-8 not yet encoded
  size_t used_ = 0;
  std::string bytes_;  // encoded, not yet written
  std::string page_text_;  // reused by WritePage
  const Error* error_ = nullptr;
};

// The whole index text, preamble to postamble, into `out`.
void WriteIndex(EncodingWriter& out, const OutputIndex& o);

// The page list of one item of the given level, right after its text.
void writePage(EncodingWriter& out, int64_t level, std::span<const PageRange> pageranges,
               const OutputStyle& style);
// One page range, wrapped in its begin page's encap command.
void Write(const PageRange& range, EncodingWriter& out, const OutputStyle& style);

}  // namespace hanzisorter
