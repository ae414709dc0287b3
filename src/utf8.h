// UTF-8 decoding and encoding, and the character classes that every stage
// shares. A byte that does not start a valid sequence decodes as U+FFFD and
// consumes one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "index.h"

namespace hanzisorter {

inline constexpr rune RuneError = 0xFFFD;
// The UTF-8 byte-order mark, which some editors write at the start of a file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

struct DecodedRune {
  rune r;
  size_t size;  // 0 only for empty input
};

// Decodes the first character of s (Go's rules: shortest form only, no
// surrogates, at most U+10FFFF).
inline DecodedRune DecodeRune(std::string_view s) {
  if (s.empty()) return {RuneError, 0};
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return {c0, 1};
  auto cont = [&](size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]) & 0x3F; };
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (cont(1)) return {static_cast<rune>(((c0 & 0x1F) << 6) | b(1)), 2};
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      rune r = static_cast<rune>(((c0 & 0x0F) << 12) | (b(1) << 6) | b(2));
      if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
    }
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      rune r = static_cast<rune>(((c0 & 0x07) << 18) | (b(1) << 12) | (b(2) << 6) | b(3));
      if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
    }
  }
  return {RuneError, 1};
}

// Appends the UTF-8 form of r; an invalid code point appends U+FFFD.
void AppendRune(std::string* out, rune r);
std::string RuneString(rune r);

// Decodes all of s, each undecodable byte giving one U+FFFD.
std::u32string DecodeAll(std::string_view s);
// Whether s decodes without such a byte (a U+FFFD written in it is valid).
bool ValidUtf8(std::string_view s);
// Whether s begins with everything DecodeRune needs to decide: a complete
// sequence, or bytes already known not to be one.
bool FullRune(std::string_view s);
// For text read in pieces: whether s holds an undecodable byte. With
// `more` (s may be cut inside a character, the rest to follow) a character
// not finished at its end is left for the next piece: *keep is then its
// length, else 0.
bool HasInvalidUtf8(std::string_view s, bool more, size_t* keep);

// The Unicode White_Space property (U+FEFF is not white space).
bool IsSpace(rune r);
// The Unicode decimal-digit category Nd.
bool IsDecimalDigit(rune r);
// The Unicode simple lower-case mapping.
rune ToLower(rune r);

}  // namespace hanzisorter
