// The five decoders over arbitrary bytes, and each encoder over what its
// decoder made and over arbitrary bytes taken as UTF-8. The first byte
// picks the encoding, the second seeds the cuts between buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding.h"
#include "encodingcheck.h"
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

// The lines with undecodable bytes, each line (through its line feed, the
// unit 0A 00 in UTF-16) decoded on its own by a fresh decoder.
InvalidLines LineByLine(std::string_view data, std::string_view name) {
  InvalidLines found;
  size_t step = name == "utf-16" ? 2 : 1;
  int64_t line = 1;
  for (size_t start = 0; start < data.size(); ++line) {
    size_t end = start;
    while (end < data.size() && !(data[end] == '\n' && (step == 1 || (end + 1 < data.size() && data[end + 1] == 0))))
      end += step;
    end = std::min(end + step, data.size());
    std::string_view text = data.substr(start, end - start);
    bool bad;
    if (name == "utf-8") {
      bad = !ValidUtf8(text);
    } else {
      ConverterPair pair;
      FUZZ_CHECK(FindEncoding(name, &pair));
      std::string out;
      pair.decoder->Decode(text, true, &out);
      bad = pair.decoder->Invalid() > 0;
    }
    if (bad && found.first == 0) found.first = line;
    found.count += bad;
    start = end;
  }
  return found;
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

  // Undecodable sequences are counted alike in pieces and at once, each
  // one a U+FFFD; the encoding check finds them line by line.
  decoder.Reset();
  uint64_t before = decoder.Invalid();
  FUZZ_CHECK(DecodeInPieces(decoder, data, seed) == whole);
  uint64_t invalid = decoder.Invalid() - before;
  before = decoder.Invalid();
  decoder.Reset();
  std::string once;
  decoder.Decode(data, true, &once);
  FUZZ_CHECK(decoder.Invalid() - before == invalid);
  size_t replacements = 0;
  for (std::string_view rest = once; !rest.empty();) {
    DecodedRune d = DecodeRune(rest);
    replacements += d.r == RuneError;
    rest.remove_prefix(d.size);
  }
  FUZZ_CHECK(replacements >= invalid);
  bool clean = pass_through ? ValidUtf8(data) : invalid == 0;
  ChunkReader lines(data, seed * 3 + 1);
  InvalidLines found = FindInvalidLines(lines, kNames[which]);
  InvalidLines want = LineByLine(data, kNames[which]);
  FUZZ_CHECK(found.first == want.first && found.count == want.count);
  FUZZ_CHECK((found.count == 0) == clean);
  ChunkReader first(data, seed * 5 + 1);
  FUZZ_CHECK((FindInvalidLines(first, kNames[which], true).count == 0) == clean);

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
