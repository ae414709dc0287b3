// The line-counting character reader of the entry scanner: UTF-8
// characters from a byte stream, one at a time, with the number of the line
// being read, so that a malformed entry can be named by its line and the
// rest of that line skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "encoding.h"
#include "error.h"
#include "index.h"
#include "utf8.h"

namespace hanzisorter {

// A buffered UTF-8 character reader. A byte that does not start a valid
// sequence reads as U+FFFD and consumes one byte. The source's error (the
// end of the data included) is returned once the buffered bytes are used up,
// and again on every later call.
class RuneReader {
 public:
  // Large, so that the scanner finds most entries whole in it and reads
  // them in place, and reads cost few calls.
  static constexpr size_t kBufferSize = 64 * 1024;

  explicit RuneReader(ByteReader& src) : src_(src) {}
  RuneReader(const RuneReader&) = delete;
  RuneReader& operator=(const RuneReader&) = delete;

  const Error* ReadRune(rune* r, size_t* size) {
    if (pos_ < end_) {
      unsigned char c = static_cast<unsigned char>(buf_[pos_]);
      if (c < 0x80) {
        ++pos_;
        last_size_ = 1;
        *r = c;
        *size = 1;
        return nullptr;
      }
      if (end_ - pos_ >= 4) {  // a whole character is surely buffered
        DecodedRune d = DecodeRune(std::string_view(buf_ + pos_, 4));
        invalid_ |= d.size == 1;  // a byte beyond ASCII alone: not UTF-8
        pos_ += d.size;
        last_size_ = static_cast<int>(d.size);
        *r = d.r;
        *size = d.size;
        return nullptr;
      }
    }
    return ReadRuneSlow(r, size);
  }

  // Puts back the character of the last ReadRune; fails unless the last
  // operation was a successful ReadRune.
  const Error* UnreadRune();

  // Discards input up to and including the next `delim` byte; returns
  // EndOfData (or the source's error) when the data ends first.
  const Error* DiscardThrough(char delim);

  // At least `n` bytes not yet read (fewer only at the end of the data or
  // after an error), without reading them; a character cannot be put back
  // afterwards.
  std::string_view Peek(size_t n);

  // Reads past `prefix` when the data begins with it; only before the
  // first read.
  void SkipPrefix(std::string_view prefix);

  // Whether any byte read or discarded so far is not UTF-8: one that reads
  // as U+FFFD alone (a U+FFFD written in the text is not counted).
  bool SawInvalid() const { return invalid_; }

  // The bytes buffered and not yet read, for scanning runs of plain
  // characters in bulk. Consume then reads `n` of them, whole characters,
  // the last of which is `last_size` bytes long (what UnreadRune puts back).
  std::string_view Buffered() const { return {buf_ + pos_, end_ - pos_}; }
  void Consume(size_t n, size_t last_size) {
    pos_ += n;
    last_size_ = static_cast<int>(last_size);
  }

 private:
  const Error* ReadRuneSlow(rune* r, size_t* size);
  // Moves the unread bytes to the front and reads more after them.
  void Fill();

  ByteReader& src_;
  size_t pos_ = 0;
  size_t end_ = 0;
  int last_size_ = -1;  // bytes of the last character read; -1 when none
  bool invalid_ = false;
  const Error* err_ = nullptr;
  char buf_[kBufferSize];
};

// The name is spelled so throughout the program.
class NumberdReader {
 public:
  explicit NumberdReader(ByteReader& stream) : reader(stream) {}
  NumberdReader(const NumberdReader&) = delete;
  NumberdReader& operator=(const NumberdReader&) = delete;

  // The next character and its size in bytes, or EndOfData, or a read
  // error. A line feed advances the line number.
  const Error* ReadRune(rune* r, size_t* size) {
    const Error* err = reader.ReadRune(r, size);
    if (err) return err;
    lastRune = *r;
    if (*r == '\n') ++line;
    return nullptr;
  }

  // Puts the last character back, taking back its line feed if it was one.
  const Error* UnreadRune();

  // Counts a new line and discards input through the next line feed.
  // Returns nullptr when a line feed was found, else the error that ended
  // the read (EndOfData included).
  const Error* SkipLine();

  int64_t Line() const { return line; }

  // See RuneReader.
  std::string_view Peek(size_t n) {
    lastRune = -1;
    return reader.Peek(n);
  }
  void SkipPrefix(std::string_view prefix) { reader.SkipPrefix(prefix); }
  bool SawInvalid() const { return reader.SawInvalid(); }

  // Bulk access for the scanner: see RuneReader::Buffered. The `n` bytes
  // consumed must hold at least one character and no line feed; `last` is
  // the last character.
  std::string_view Buffered() const { return reader.Buffered(); }
  void ConsumePlain(size_t n, rune last, size_t last_size) {
    reader.Consume(n, last_size);
    lastRune = last;
  }
  // The same for bytes that hold `lines` line feeds and end with the ASCII
  // character `last`.
  void ConsumeLines(size_t n, int64_t lines, rune last) {
    reader.Consume(n, 1);
    line += lines;
    lastRune = last;
  }

 private:
  RuneReader reader;
  int64_t line = 1;
  rune lastRune = -1;
};

// Returns a reader over the stream starting at line 1.
inline NumberdReader NewNumberdReader(ByteReader& stream) { return NumberdReader(stream); }

}  // namespace hanzisorter
