// The five decoders over arbitrary bytes, and each encoder over what its
// decoder made and over arbitrary bytes taken as UTF-8. The first byte
// picks the encoding, the second seeds the cuts between buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding.h"
#include "fuzz_util.h"
#include "utf8.h"

namespace hanzisorter::fuzz {
namespace {

constexpr std::string_view kNames[] = {"utf-8", "utf-16", "gb18030", "gbk", "big5"};

struct Converters {
  Converters() {
    for (size_t i = 0; i < std::size(kNames); ++i) FUZZ_CHECK(FindEncoding(kNames[i], &pairs[i]));
  }
  ConverterPair pairs[std::size(kNames)];
};

bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.r == RuneError && d.size == 1) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

// Decodes in the pieces that ChunkReader would make.
std::string DecodeInPieces(Decoder& decoder, std::string_view in, uint32_t seed) {
  ChunkReader reader(in, seed);
  std::string out;
  char buf[64];
  size_t got = 0;
  const Error* err = nullptr;
  while (!(err = reader.Read(buf, sizeof buf, &got))) decoder.Decode({buf, got}, false, &out);
  FUZZ_CHECK(err == EndOfData);
  decoder.Decode({}, true, &out);
  return out;
}

// Checks one Encode call's report against its input and output.
void CheckEncodeResult(std::string_view utf8, const EncodeResult& r) {
  FUZZ_CHECK(r.consumed <= utf8.size());
  if (r.ok) {
    FUZZ_CHECK(r.consumed == utf8.size());
    return;
  }
  DecodedRune d = DecodeRune(utf8.substr(r.consumed));
  FUZZ_CHECK(r.bad == d.r);
  FUZZ_CHECK(r.bad_size == d.size);
}

}  // namespace
}  // namespace hanzisorter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace hanzisorter;
  using namespace hanzisorter::fuzz;
  static Converters converters;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  size_t which = TakeByte(&data) % std::size(kNames);
  uint32_t seed = TakeByte(&data);
  Decoder& decoder = *converters.pairs[which].decoder;
  Encoder& encoder = *converters.pairs[which].encoder;
  bool pass_through = decoder.PassesThrough();

  // All at once; the same again after a reset; in pieces; through the reader.
  decoder.Reset();
  std::string whole;
  decoder.Decode(data, true, &whole);
  if (pass_through) {
    FUZZ_CHECK(whole == data);
  } else {
    FUZZ_CHECK(IsValidUtf8(whole));
  }
  decoder.Reset();
  std::string again;
  decoder.Decode(data, true, &again);
  FUZZ_CHECK(again == whole);

  decoder.Reset();
  FUZZ_CHECK(DecodeInPieces(decoder, data, seed) == whole);

  decoder.Reset();
  ChunkReader source(data, seed * 7 + 1);
  DecodingReader reader(source, decoder);
  const Error* err = nullptr;
  FUZZ_CHECK(ReadAll(reader, &err) == whole);
  FUZZ_CHECK(err == EndOfData);

  // What a decoder made, its encoder writes back to the same characters:
  // all of it for the encodings that hold every character, the part before
  // the first failure for GBK and Big5.
  encoder.Reset();
  std::string bytes_back;
  EncodeResult r = encoder.Encode(whole, &bytes_back);
  CheckEncodeResult(whole, r);
  if (which <= 2) FUZZ_CHECK(r.ok);
  decoder.Reset();
  std::string round;
  decoder.Decode(bytes_back, true, &round);
  FUZZ_CHECK(round == whole.substr(0, r.consumed));

  // Arbitrary bytes as UTF-8: an undecodable byte stands for U+FFFD.
  encoder.Reset();
  std::string encoded;
  r = encoder.Encode(data, &encoded);
  CheckEncodeResult(data, r);
  if (which <= 2) FUZZ_CHECK(r.ok);
  return 0;
}
