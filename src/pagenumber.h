// Page numbers: reading the text of a page argument into its components,
// and printing pages and components back.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "index.h"

namespace hanzisorter {

// The value of each ASCII character as a roman digit of one case; 0 marks a
// character that is not one.
using RomanTable = std::array<int64_t, 128>;
extern const RomanTable romanLowerValue;
extern const RomanTable romanUpperValue;

// Cuts the UTF-8 token at every `compositor` and reads each piece; on
// success appends the numbers to `out` and returns nullptr, else returns
// ScanSyntaxError and leaves `out` as it was. An empty compositor makes
// every character a piece of its own.
const Error* scanPage(std::string_view token, std::string_view compositor,
                      std::vector<PageNumber>* out);
// One piece; its first character chooses the format.
const Error* scanNumber(std::string_view token, PageNumber* out);

const Error* scanArabic(std::string_view token, PageNumber* out);
const Error* scanRoman(std::string_view token, const RomanTable& romantable, int64_t* value);
const Error* scanRomanLower(std::string_view token, PageNumber* out);
const Error* scanRomanUpper(std::string_view token, PageNumber* out);
const Error* scanAlphLower(std::string_view token, PageNumber* out);
const Error* scanAlphUpper(std::string_view token, PageNumber* out);

// The text of a page: its components joined by its compositor.
std::string String(const Page& page);
void AppendString(std::string* out, const Page& page);
std::string String(const PageNumber& number);
// The text of one component; a format outside the six is an internal error.
std::string Format(NumFormat format, int64_t num);
void AppendFormat(std::string* out, NumFormat format, int64_t num);
// The longest decimal int64: "-9223372036854775808".
inline constexpr size_t kMaxArabicSize = 20;
// The most bytes FormatTo writes for one component.
inline size_t FormatSizeBound(NumFormat format, int64_t num) {
  switch (format) {
    case NUM_ARABIC: return kMaxArabicSize;
    // One 'm' a thousand, and at most "dccclxxxviii" for the rest.
    case NUM_ROMAN_LOWER:
    case NUM_ROMAN_UPPER: return num > 0 ? static_cast<size_t>(num / 1000) + 12 : 0;
    case NUM_ALPH_LOWER:
    case NUM_ALPH_UPPER: return 4;  // one character of UTF-8
    default: return 1;
  }
}
// Writes the text of one component at `at`, which has room for
// FormatSizeBound bytes, and returns its end.
char* FormatTo(char* at, NumFormat format, int64_t num);

// The eight decimal digits of v < 10^8, one a byte, the first digit in the
// lowest byte: the two halves, their hundreds and their tens are split in
// parallel lanes of one word.
inline uint64_t EightDigits(uint64_t v) {
  uint64_t halves = (v / 10000) | ((v % 10000) << 32);
  uint64_t high = ((halves * 10486) >> 20) & ((0x7FULL << 32) | 0x7F);  // / 100
  uint64_t hundreds = ((halves - 100 * high) << 16) + high;
  uint64_t tens = ((hundreds * 103) >> 10) & 0x000F000F000F000FULL;  // / 10
  return tens + ((hundreds - 10 * tens) << 8);
}

// Writes `num` in decimal at `at`, which has room for kMaxArabicSize bytes,
// and returns the end. Page numbers below 10^8 take one word store.
inline char* ArabicTo(char* at, int64_t num) {
  if constexpr (std::endian::native == std::endian::little) {
    if (num >= 0 && num < 100000000) {
      uint64_t digits = EightDigits(static_cast<uint64_t>(num));
      // Leading zeros, at the low end; the last digit is written even when 0.
      int zeros = __builtin_ctzll(digits | (1ULL << 56)) / 8;
      digits = (digits >> (8 * zeros)) + 0x3030303030303030ULL;
      std::memcpy(at, &digits, 8);
      return at + 8 - zeros;
    }
  }
  return std::to_chars(at, at + kMaxArabicSize, num).ptr;
}

// Canonical roman numeral, lower or upper case; empty for 0 and below.
std::string romanNumString(int64_t num, bool upper);

}  // namespace hanzisorter
