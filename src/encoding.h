// Byte streams and the text encodings of index and style files. Internally
// all text is UTF-8; a Decoder turns one of the five supported encodings
// into UTF-8 and an Encoder turns UTF-8 back. Both stream: state is kept
// across calls, so a character split between two buffers converts whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "index.h"

namespace hanzisorter {

// A source of bytes. Read returns the number of bytes read (at most n) with
// nullptr, or 0 with EndOfData at the end, or 0 with another error.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual const Error* Read(char* buf, size_t n, size_t* got) = 0;
};

// A sink of bytes. Write writes all of the bytes or returns an error.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual const Error* Write(std::string_view bytes) = 0;
};

// Reads a file descriptor; `name` goes into error texts.
class FdReader : public ByteReader {
 public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  const Error* Read(char* buf, size_t n, size_t* got) override;

 private:
  int fd_;
  std::string name_;
  Error error_;
};

class FdWriter : public ByteWriter {
 public:
  FdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  const Error* Write(std::string_view bytes) override;

 private:
  int fd_;
  std::string name_;
  Error error_;
};

// In-memory streams, for tests and for whole-file reading.
class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string data, size_t max_read = SIZE_MAX)
      : data_(std::move(data)), max_read_(max_read) {}
  const Error* Read(char* buf, size_t n, size_t* got) override;

 private:
  std::string data_;
  size_t pos_ = 0;
  size_t max_read_;
};

class StringWriter : public ByteWriter {
 public:
  const Error* Write(std::string_view bytes) override {
    data.append(bytes);
    return nullptr;
  }
  std::string data;
};

// Converts an encoding to UTF-8. Decode appends the UTF-8 of `in` to `out`;
// bytes of an incomplete character at the end of `in` are kept for the next
// call unless `at_end` is set. Undecodable input becomes U+FFFD.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual void Reset() = 0;
  virtual void Decode(std::string_view in, bool at_end, std::string* out) = 0;
  // True when Decode copies its input unchanged, so a reader may skip it.
  virtual bool PassesThrough() const { return false; }
  // The encoding's name, as -enc takes it.
  virtual std::string_view Name() const = 0;
  // How many undecodable sequences Decode has met since the decoder was
  // made (not since Reset); utf-8, which passes its bytes on, counts none.
  virtual uint64_t Invalid() const { return 0; }
};

// Result of Encoder::Encode: `consumed` bytes of the input were converted.
// When `ok` is false the character `bad` (whose UTF-8 form is `bad_size`
// bytes long and starts at `consumed`) cannot be held by the encoding.
struct EncodeResult {
  size_t consumed = 0;
  bool ok = true;
  rune bad = 0;
  size_t bad_size = 0;
};

// Converts UTF-8 to an encoding. Encode appends to `out` and stops at the
// first character that the encoding cannot hold. Each call takes whole
// characters: a byte that does not decode as UTF-8, even at the end of the
// input, stands for U+FFFD (and utf-8 itself passes every byte through).
class Encoder {
 public:
  virtual ~Encoder() = default;
  virtual void Reset() = 0;
  virtual EncodeResult Encode(std::string_view utf8, std::string* out) = 0;
  // True when Encode copies its input unchanged, so a writer may skip it.
  virtual bool PassesThrough() const { return false; }
};

struct ConverterPair {
  std::shared_ptr<Encoder> encoder;
  std::shared_ptr<Decoder> decoder;
};

// The converters for an encoding name, looked up lower-cased; an unknown
// name logs the two error lines and ends the run.
ConverterPair checkEncoding(std::string_view name);
// The same without ending the run: false for an unknown name.
bool FindEncoding(std::string_view name, ConverterPair* pair);

// A ByteReader that yields the UTF-8 of another reader's bytes through a
// decoder, with 4096-byte buffers on both sides. A pass-through decoder is
// skipped: reads go straight to the source.
class DecodingReader : public ByteReader {
 public:
  DecodingReader(ByteReader& src, Decoder& decoder)
      : src_(src), decoder_(decoder), pass_through_(decoder.PassesThrough()) {}
  const Error* Read(char* buf, size_t n, size_t* got) override;

 private:
  ByteReader& src_;
  Decoder& decoder_;
  bool pass_through_;
  std::string out_;
  size_t out_pos_ = 0;
  bool at_end_ = false;
};

}  // namespace hanzisorter
