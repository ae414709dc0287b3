// Helpers shared by the libFuzzer targets of this directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding.h"
#include "error.h"

namespace hanzisorter::fuzz {

// Reports a broken property and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const char* what, const char* file, int line);

#define FUZZ_CHECK(cond)                                                      \
  do {                                                                        \
    if (!(cond)) ::hanzisorter::fuzz::Fail(#cond, __FILE__, __LINE__);        \
  } while (0)

// A byte source that hands out its data in pieces whose sizes come from a
// seed (1 to 16 bytes, or everything that is left), so that every reader
// above it meets characters and tokens cut at arbitrary places.
class ChunkReader : public ByteReader {
 public:
  ChunkReader(std::string_view data, uint32_t seed) : data_(data), state_(seed | 1) {}
  const Error* Read(char* buf, size_t n, size_t* got) override;

 private:
  std::string_view data_;
  size_t pos_ = 0;
  uint32_t state_;
};

// The whole of a reader's bytes, or the error that ended it.
std::string ReadAll(ByteReader& reader, const Error** err);

// Splits off the first byte of the input, 0 when there is none.
uint8_t TakeByte(std::string_view* data);

}  // namespace hanzisorter::fuzz
