// The five encodings of index and style files. utf-8 is no conversion at
// all; utf-16 (little-endian, no byte-order mark) is written by hand, since
// every ICU UTF-16 converter has some opinion about byte-order marks; the
// three Chinese encodings go through ICU.
#include "encoding.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include "log.h"
#include "utf8.h"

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

// ---- utf-8: bytes pass through unchanged, invalid ones included.

class PassDecoder : public Decoder {
 public:
  void Reset() override {}
  void Decode(std::string_view in, bool, std::string* out) override { out->append(in); }
  bool PassesThrough() const override { return true; }
  std::string_view Name() const override { return "utf-8"; }
};

class PassEncoder : public Encoder {
 public:
  void Reset() override {}
  EncodeResult Encode(std::string_view utf8, std::string* out) override {
    out->append(utf8);
    return {utf8.size(), true, 0, 0};
  }
  bool PassesThrough() const override { return true; }
};

// ---- UTF-16 code units to UTF-8, joining surrogate pairs. A surrogate
// without its partner becomes U+FFFD; a high surrogate at the end of the
// units waits in *high for the next call.

void AppendUnit(char16_t u, char16_t* high, std::string* out, uint64_t* invalid) {
  if (*high) {
    if (U16_IS_TRAIL(u)) {
      AppendRune(out, static_cast<rune>(U16_GET_SUPPLEMENTARY(*high, u)));
      *high = 0;
      return;
    }
    AppendRune(out, RuneError);
    ++*invalid;
    *high = 0;
  }
  if (U16_IS_LEAD(u)) {
    *high = u;
  } else if (u < 0x80) {
    out->push_back(static_cast<char>(u));
  } else if (U16_IS_TRAIL(u)) {
    AppendRune(out, RuneError);
    ++*invalid;
  } else {
    AppendRune(out, static_cast<rune>(u));
  }
}

// ---- utf-16: little-endian units; U+FEFF is an ordinary character, and a
// lone surrogate or an odd last byte becomes U+FFFD.

class Utf16Decoder : public Decoder {
 public:
  void Reset() override {
    has_byte_ = false;
    high_ = 0;
  }

  void Decode(std::string_view in, bool at_end, std::string* out) override {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const auto* end = p + in.size();
    if (has_byte_ && p < end) {
      AppendUnit(static_cast<char16_t>(byte_ | (*p++ << 8)), &high_, out, &invalid_);
      has_byte_ = false;
    }
    for (; end - p >= 2; p += 2) AppendUnit(static_cast<char16_t>(p[0] | (p[1] << 8)), &high_, out, &invalid_);
    if (p < end) {
      byte_ = *p;
      has_byte_ = true;
    }
    if (at_end) {
      invalid_ += (high_ != 0) + has_byte_;
      if (high_) AppendRune(out, RuneError);
      if (has_byte_) AppendRune(out, RuneError);
      Reset();
    }
  }
  std::string_view Name() const override { return "utf-16"; }
  uint64_t Invalid() const override { return invalid_; }

 private:
  uint64_t invalid_ = 0;
  bool has_byte_ = false;
  unsigned char byte_ = 0;
  char16_t high_ = 0;
};

class Utf16Encoder : public Encoder {
 public:
  void Reset() override {}

  EncodeResult Encode(std::string_view utf8, std::string* out) override {
    std::array<char, 4096> bytes;
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
      if (n + 4 > bytes.size()) {
        out->append(bytes.data(), n);
        n = 0;
      }
      auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        bytes[n++] = static_cast<char>(c);
        bytes[n++] = 0;
        ++i;
        continue;
      }
      DecodedRune d = DecodeRune(utf8.substr(i));
      i += d.size;
      if (d.r >= 0x10000) {
        n = PutUnit(static_cast<char16_t>(U16_LEAD(d.r)), bytes.data(), n);
        n = PutUnit(static_cast<char16_t>(U16_TRAIL(d.r)), bytes.data(), n);
      } else {
        n = PutUnit(static_cast<char16_t>(d.r), bytes.data(), n);
      }
    }
    out->append(bytes.data(), n);
    return {utf8.size(), true, 0, 0};
  }

 private:
  static size_t PutUnit(char16_t u, char* bytes, size_t n) {
    bytes[n] = static_cast<char>(u & 0xFF);
    bytes[n + 1] = static_cast<char>(u >> 8);
    return n + 2;
  }
};

// ---- The Chinese encodings through ICU.

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using IcuConverter = std::unique_ptr<UConverter, ConverterCloser>;

IcuConverter OpenConverter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  IcuConverter c(ucnv_open(name, &err));
  // The converter data is linked into the program, so this is a broken
  // installation rather than bad input.
  if (U_FAILURE(err)) log::Fatalln({"ucnv_open", name, u_errorName(err)});
  return c;
}

// One U+FFFD for each sequence that ICU finds malformed, truncated or
// unmapped. ICU ends a malformed sequence before a byte that could start a
// character (as the WHATWG Encoding Standard does), so a broken lead byte
// never swallows the ASCII syntax character after it. ICU's own
// substitution gives U+001A for a single byte in converters whose data
// define a one-byte substitute, so the replacement is written here.
void SubstituteReplacementChar(const void* invalid, UConverterToUnicodeArgs* args, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  ++*static_cast<uint64_t*>(const_cast<void*>(invalid));  // the decoder's own count
  static const UChar kReplacement = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

class IcuDecoder : public Decoder {
 public:
  IcuDecoder(const char* icu_name, std::string_view name) : cnv_(OpenConverter(icu_name)), name_(name) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_.get(), SubstituteReplacementChar, &invalid_, nullptr, nullptr, &err);
  }
  IcuDecoder(const IcuDecoder&) = delete;
  IcuDecoder& operator=(const IcuDecoder&) = delete;
  std::string_view Name() const override { return name_; }
  uint64_t Invalid() const override { return invalid_; }

  void Reset() override {
    ucnv_resetToUnicode(cnv_.get());
    high_ = 0;
  }

  // ICU keeps the bytes of an unfinished character itself until it is given
  // flush, which only the end of the input sets.
  void Decode(std::string_view in, bool at_end, std::string* out) override {
    const char* src = in.data();
    const char* end = src + in.size();
    for (;;) {
      std::array<UChar, 2048> units;
      UChar* target = units.data();
      UErrorCode err = U_ZERO_ERROR;
      ucnv_toUnicode(cnv_.get(), &target, units.data() + units.size(), &src, end, nullptr, at_end, &err);
      for (const UChar* u = units.data(); u < target; ++u) AppendUnit(*u, &high_, out, &invalid_);
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(err)) {  // not reached: the callback resolves every error
        AppendRune(out, RuneError);
        ++invalid_;
        Reset();
      }
      break;
    }
    if (at_end) {
      invalid_ += high_ != 0;
      if (high_) AppendRune(out, RuneError);
      Reset();
    }
  }

 private:
  IcuConverter cnv_;
  std::string_view name_;
  char16_t high_ = 0;
  uint64_t invalid_ = 0;
};

// The number of UTF-16 code units of a character.
size_t UnitsOf(rune r) { return r >= 0x10000 ? 2 : 1; }

class IcuEncoder : public Encoder {
 public:
  // Fallback mappings stay off: a character without a round-trip mapping
  // is one the encoding cannot hold, and is reported, not approximated.
  explicit IcuEncoder(const char* name) : cnv_(OpenConverter(name)) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv_.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFallback(cnv_.get(), false);
  }

  void Reset() override { ucnv_resetFromUnicode(cnv_.get()); }

  // The input goes to ICU in chunks of whole characters, so each chunk is
  // flushed; on a failure the chunk is walked again to turn ICU's count of
  // UTF-16 units back into a count of UTF-8 bytes.
  EncodeResult Encode(std::string_view utf8, std::string* out) override {
    size_t pos = 0;
    while (pos < utf8.size()) {
      std::array<UChar, 1024> units;
      size_t n = 0;
      const size_t chunk_start = pos;
      while (pos < utf8.size() && n + 2 <= units.size()) {
        auto c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
          units[n++] = c;
          ++pos;
          continue;
        }
        DecodedRune d = DecodeRune(utf8.substr(pos));
        pos += d.size;
        if (d.r >= 0x10000) {
          units[n++] = U16_LEAD(d.r);
          units[n++] = U16_TRAIL(d.r);
        } else {
          units[n++] = static_cast<UChar>(d.r);
        }
      }
      size_t done = 0;
      if (!Convert(units.data(), n, out, &done)) return Failure(utf8, chunk_start, done);
    }
    return {utf8.size(), true, 0, 0};
  }

 private:
  // Converts n units; false when one cannot be encoded, with *done the
  // units converted before it.
  bool Convert(const UChar* units, size_t n, std::string* out, size_t* done) {
    const UChar* src = units;
    const UChar* end = units + n;
    for (;;) {
      std::array<char, 4096> bytes;
      char* target = bytes.data();
      UErrorCode err = U_ZERO_ERROR;
      ucnv_fromUnicode(cnv_.get(), &target, bytes.data() + bytes.size(), &src, end, nullptr, true, &err);
      out->append(bytes.data(), static_cast<size_t>(target - bytes.data()));
      if (err == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_SUCCESS(err)) return true;
      UChar invalid[4];
      int8_t invalid_len = 4;
      UErrorCode err2 = U_ZERO_ERROR;
      ucnv_getInvalidUChars(cnv_.get(), invalid, &invalid_len, &err2);
      *done = static_cast<size_t>(src - units) - static_cast<size_t>(invalid_len);
      ucnv_resetFromUnicode(cnv_.get());
      return false;
    }
  }

  static EncodeResult Failure(std::string_view utf8, size_t pos, size_t units_done) {
    for (;;) {
      DecodedRune d = DecodeRune(utf8.substr(pos));
      size_t k = UnitsOf(d.r);
      if (units_done < k) return {pos, false, d.r, d.size};
      units_done -= k;
      pos += d.size;
    }
  }

  IcuConverter cnv_;
};

// ---- The table of names.

template <typename E, typename D>
ConverterPair MakePair() {
  return {std::make_shared<E>(), std::make_shared<D>()};
}

ConverterPair MakeIcuPair(const char* icu_name, std::string_view name) {
  return {std::make_shared<IcuEncoder>(icu_name), std::make_shared<IcuDecoder>(icu_name, name)};
}

struct EncodingDef {
  std::string_view name;
  ConverterPair (*make)();
};

// ICU's windows-936-2000 and windows-950-2000 are the Windows code pages
// 936 and 950 themselves; the shorter aliases are ambiguous in ICU, which
// also gives them to IBM's tables.
constexpr EncodingDef kEncodings[] = {
    {"utf-8", MakePair<PassEncoder, PassDecoder>},
    {"utf-16", MakePair<Utf16Encoder, Utf16Decoder>},
    {"gb18030", [] { return MakeIcuPair("gb18030", "gb18030"); }},
    {"gbk", [] { return MakeIcuPair("windows-936-2000", "gbk"); }},
    {"big5", [] { return MakeIcuPair("windows-950-2000", "big5"); }},
};

std::string LowerCase(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    AppendRune(&out, ToLower(d.r));
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

bool FindEncoding(std::string_view name, ConverterPair* pair) {
  std::string lower = LowerCase(name);
  for (const EncodingDef& e : kEncodings) {
    if (e.name == lower) {
      *pair = e.make();
      return true;
    }
  }
  return false;
}

ConverterPair checkEncoding(std::string_view name) {
  ConverterPair pair;
  if (FindEncoding(name, &pair)) return pair;
  log::Printf("编码 '%s' 是无效编码\n", {name});
  std::string names;
  for (const EncodingDef& e : kEncodings) {
    names += e.name;
    names += ' ';
  }
  log::Fatalf("支持的编码有（不区分大小写）：%s\n", {names});
}

const Error* DecodingReader::Read(char* buf, size_t n, size_t* got) {
  if (pass_through_) return src_.Read(buf, n, got);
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
