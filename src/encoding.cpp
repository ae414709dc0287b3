// Not built yet: the converters. Until they exist every name but "utf-8" is
// unknown, and utf-8 passes bytes through.
#include "encoding.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log.h"

namespace hanzisorter {

const Error* FdReader::Read(char* buf, size_t n, size_t* got) {
  *got = 0;
  for (;;) {
    ssize_t r = ::read(fd_, buf, n);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return nullptr;
    }
    if (r == 0) return EndOfData;
    if (errno == EINTR) continue;
    error_.message = SystemErrorText("read", name_, errno);
    return &error_;
  }
}

const Error* FdWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t r = ::write(fd_, bytes.data(), bytes.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      error_.message = SystemErrorText("write", name_, errno);
      return &error_;
    }
    bytes.remove_prefix(static_cast<size_t>(r));
  }
  return nullptr;
}

const Error* StringReader::Read(char* buf, size_t n, size_t* got) {
  *got = 0;
  if (pos_ >= data_.size()) return EndOfData;
  size_t k = std::min({n, data_.size() - pos_, max_read_});
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  *got = k;
  return nullptr;
}

namespace {

class PassDecoder : public Decoder {
 public:
  void Reset() override {}
  void Decode(std::string_view in, bool, std::string* out) override { out->append(in); }
};

class PassEncoder : public Encoder {
 public:
  void Reset() override {}
  EncodeResult Encode(std::string_view utf8, std::string* out) override {
    out->append(utf8);
    return {utf8.size(), true, 0, 0};
  }
};

}  // namespace

bool FindEncoding(std::string_view name, ConverterPair* pair) {
  if (name != "utf-8" && name != "UTF-8") return false;
  pair->encoder = std::make_shared<PassEncoder>();
  pair->decoder = std::make_shared<PassDecoder>();
  return true;
}

ConverterPair checkEncoding(std::string_view name) {
  ConverterPair pair;
  if (FindEncoding(name, &pair)) return pair;
  log::Printf("编码 '%s' 是无效编码\n", {name});
  log::Fatalf("支持的编码有（不区分大小写）：%s\n", {"utf-8 "});
}

const Error* DecodingReader::Read(char* buf, size_t n, size_t* got) {
  *got = 0;
  while (out_pos_ >= out_.size()) {
    if (at_end_) return EndOfData;
    out_.clear();
    out_pos_ = 0;
    char in[4096];
    size_t k = 0;
    const Error* err = src_.Read(in, sizeof in, &k);
    if (err == EndOfData) {
      at_end_ = true;
    } else if (err) {
      return err;
    }
    decoder_.Decode(std::string_view(in, k), at_end_, &out_);
  }
  size_t k = std::min(n, out_.size() - out_pos_);
  std::memcpy(buf, out_.data() + out_pos_, k);
  out_pos_ += k;
  *got = k;
  return nullptr;
}

}  // namespace hanzisorter
