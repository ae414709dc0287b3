#include "fuzz_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// log::Fatal ends the process with _exit, which libFuzzer would take for a
// quiet end of the run and so lose the input. The targets are linked with
// --wrap=_exit: a fatal error inside a target is a finding.
extern "C" [[noreturn]] void __wrap__exit(int status) {
  std::fprintf(stderr, "fuzz: the run ended through a fatal error (status %d)\n", status);
  std::abort();
}

namespace hanzisorter::fuzz {

void Fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "fuzz: %s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

const Error* ChunkReader::Read(char* buf, size_t n, size_t* got) {
  *got = 0;
  if (pos_ >= data_.size()) return EndOfData;
  state_ = state_ * 1103515245u + 12345u;
  uint32_t pick = (state_ >> 16) % 20;
  size_t k = pick < 16 ? pick + 1 : data_.size() - pos_;
  k = std::min({k, n, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  *got = k;
  return nullptr;
}

std::string ReadAll(ByteReader& reader, const Error** err) {
  std::string out;
  char buf[4096];
  for (;;) {
    size_t got = 0;
    const Error* e = reader.Read(buf, sizeof buf, &got);
    out.append(buf, got);
    if (e) {
      *err = e;
      return out;
    }
  }
}

uint8_t TakeByte(std::string_view* data) {
  if (data->empty()) return 0;
  auto b = static_cast<uint8_t>((*data)[0]);
  data->remove_prefix(1);
  return b;
}

}  // namespace hanzisorter::fuzz
