// The style-file reader over arbitrary bytes: the token stream fed in
// arbitrary pieces against the tokenizer run over the whole text, the
// key-value reader, and the three value readers on every token, with
// round trips through texts that a correct reader must give back.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding.h"
#include "fuzz_util.h"
#include "log.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter::fuzz {
namespace {

struct Tokens {
  std::vector<std::string> tokens;
  const Error* err = nullptr;
};

Tokens StreamTokens(ByteReader& reader) {
  Tokens t;
  StyleTokenStream stream(reader);
  while (std::optional<std::string_view> tok = stream.Next()) t.tokens.emplace_back(*tok);
  t.err = stream.Err();
  return t;
}

// The tokenizer over the whole text at once, without the size limit.
std::vector<std::string> WholeTextTokens(std::string_view data) {
  std::vector<std::string> tokens;
  for (;;) {
    StyleScan scan = ScanStyleTokens(data, true);
    FUZZ_CHECK(scan.consumed <= data.size());
    if (!scan.token) {
      FUZZ_CHECK(scan.consumed == data.size());
      return tokens;
    }
    FUZZ_CHECK(!scan.token->empty());
    FUZZ_CHECK(scan.consumed > 0);
    tokens.emplace_back(*scan.token);
    data.remove_prefix(scan.consumed);
  }
}

// `s` as a double-quoted literal. Bytes that are not UTF-8 are written as
// \x escapes when `escape_bad` is set and left raw otherwise; line feeds
// stay raw, as a value that spans lines has them.
std::string Quote(std::string_view s, bool escape_bad) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    auto c = static_cast<unsigned char>(s[0]);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += static_cast<char>(c);
    } else if ((c < 0x20 && c != '\n') || (d.r == RuneError && d.size == 1 && escape_bad)) {
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 0xF];
    } else {
      q.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return q + "\"";
}

std::string Sanitized(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.r == RuneError && d.size == 1) {
      AppendRune(&out, RuneError);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

void CheckValueRoundTrips(std::string_view data) {
  std::string_view s = data.substr(0, 4096);
  FUZZ_CHECK(unquote(Quote(s, true)) == s);
  FUZZ_CHECK(unquote(Quote(s, false)) == Sanitized(s));

  if (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (d.r != '\\' && d.r != '\'' && d.r != '\n' && !(d.r == RuneError && d.size == 1))
      FUZZ_CHECK(unquoteChar("'" + std::string(s.substr(0, d.size)) + "'") == d.r);
  }

  int64_t v = 0;
  for (size_t i = 0; i < 8 && i < data.size(); ++i) v = static_cast<int64_t>(static_cast<uint64_t>(v) << 8 | static_cast<uint8_t>(data[i]));
  FUZZ_CHECK(parseInt(std::to_string(v)) == v);
  if (v >= 0) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(v));
    FUZZ_CHECK(parseInt(hex) == v);
    std::snprintf(hex, sizeof hex, "-0o%llo", static_cast<unsigned long long>(v));
    FUZZ_CHECK(parseInt(hex) == -v);
  }
}

}  // namespace
}  // namespace hanzisorter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace hanzisorter;
  using namespace hanzisorter::fuzz;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  uint32_t seed = TakeByte(&data);
  log::Capture quiet;

  // Pieces of any size give the tokens of the text read at once.
  StringReader whole_reader{std::string(data)};
  Tokens whole = StreamTokens(whole_reader);
  ChunkReader chunk_reader(data, seed);
  Tokens chunked = StreamTokens(chunk_reader);
  FUZZ_CHECK(whole.tokens == chunked.tokens);
  FUZZ_CHECK(whole.err == chunked.err);
  // The stream gives the tokenizer's tokens up to one that is too long.
  std::vector<std::string> reference = WholeTextTokens(data);
  if (whole.err == nullptr) {
    FUZZ_CHECK(whole.tokens == reference);
  } else {
    FUZZ_CHECK(data.size() > kMaxStyleToken);
    FUZZ_CHECK(whole.tokens.size() < reference.size());
    FUZZ_CHECK(std::equal(whole.tokens.begin(), whole.tokens.end(), reference.begin()));
  }

  InputStyle input;
  OutputStyle output;
  ChunkReader pairs_reader(data, seed + 1);
  ReadStyles(pairs_reader, input, output);

  for (const std::string& t : whole.tokens) {
    unquote(t);
    unquoteChar(t);
    parseInt(t);
  }
  unquote(data);
  unquoteChar(data);
  parseInt(data);
  CheckValueRoundTrips(data);
  return 0;
}
