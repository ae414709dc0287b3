/*
 * Turns the text of a page argument into format-and-value components and writes components back as
 * text. scanPage cuts the text into pieces, and scanNumber picks a reader for each from its first
 * character; errors come back as a pointer, with nullptr for success. In the other direction
 * FormatTo writes into room its caller has already reserved, and the string functions size that
 * room with FormatSizeBound before trimming it. The two roman tables are constant, so the readers
 * share no changing state.
 */
#include "pagenumber.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "log.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

constexpr RomanTable MakeRomanTable(bool upper) {
  RomanTable t{};
  const char* digits = upper ? "IVXLCDM" : "ivxlcdm";
  const int64_t values[] = {1, 5, 10, 50, 100, 500, 1000};
  for (int i = 0; i < 7; ++i) t[static_cast<unsigned char>(digits[i])] = values[i];
  return t;
}

// The range test comes before the index, so a negative or non-ASCII rune yields 0 instead of
// reading outside the 128 entries.
int64_t RomanValue(const RomanTable& table, rune r) {
  return r >= 0 && r < 128 ? table[static_cast<size_t>(r)] : 0;
}

// Reads one letter page: exactly one character of [first, first+25].
const Error* scanAlph(std::string_view token, char first, NumFormat format, PageNumber* out) {
  // The size test must come first: token[0] does not exist in an empty token. With first 'a', "c"
  // gives 3.
  if (token.size() != 1 || token[0] < first || token[0] > first + 25) return ScanSyntaxError;
  *out = {format, token[0] - first + 1};
  return nullptr;
}

struct RomanPair {
  std::string_view symbol;
  int64_t value;
};

// RomanTo is greedy and relies on this descending order, with each subtractive pair ahead of the
// smaller symbols: 1994 becomes m, cm, xc, iv.
constexpr RomanPair romanPairs[] = {
    {"m", 1000}, {"cm", 900}, {"d", 500}, {"cd", 400}, {"c", 100}, {"xc", 90}, {"l", 50},
    {"xl", 40},  {"x", 10},   {"ix", 9},  {"v", 5},    {"iv", 4},  {"i", 1},
};

// Writes no terminator, and nothing at all when num is 0 or below, since no pair's value then
// fits.
char* RomanTo(char* at, int64_t num, bool upper) {
  char* start = at;
  for (const RomanPair& p : romanPairs) {
    for (; num >= p.value; num -= p.value) at = std::copy(p.symbol.begin(), p.symbol.end(), at);
  }
  if (upper) {
    for (char* c = start; c < at; ++c) *c = static_cast<char>(*c - 'a' + 'A');
  }
  return at;
}

}  // namespace

// Built at compile time, so the tables are ready even for code that runs during static
// initialization.
constinit const RomanTable romanLowerValue = MakeRomanTable(false);
constinit const RomanTable romanUpperValue = MakeRomanTable(true);

const Error* scanPage(std::string_view token, std::string_view compositor,
                      std::vector<PageNumber>* out) {
  // Numbers already in the caller's vector lie before this mark; a failure cuts back to it,
  // dropping only what this call appended.
  size_t mark = out->size();
  auto fail = [&] {
    out->resize(mark);
    return ScanSyntaxError;
  };
  // Most pages are one arabic number, short enough not to overflow. A
  // compositor that starts with no digit cannot stand in it.
  if (!compositor.empty() && (compositor[0] < '0' || compositor[0] > '9') && !token.empty() &&
      token.size() <= 18) {
    int64_t value = 0;
    size_t i = 0;
    // Eighteen digits stay below 10^18, which int64_t holds, so no overflow test is needed here.
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) value = value * 10 + (token[i] - '0');
    // Stopping early has appended nothing, so the general path below can start again from the
    // whole token.
    if (i == token.size()) {
      out->push_back({NUM_ARABIC, value});
      return nullptr;
    }
  }
  if (compositor.empty()) {
    // Every character is a piece; the empty text has no pieces at all.
    while (!token.empty()) {
      size_t n = DecodeRune(token).size;
      PageNumber num;
      if (scanNumber(token.substr(0, n), &num)) return fail();
      out->push_back(num);
      token.remove_prefix(n);
    }
    return nullptr;
  }
  for (;;) {
    size_t cut = token.find(compositor);
    PageNumber num;
    // With no compositor left, cut is npos and substr takes the whole rest. A leading, trailing or
    // doubled compositor leaves an empty piece, which scanNumber rejects.
    if (scanNumber(token.substr(0, cut), &num)) return fail();
    out->push_back(num);
    if (cut == std::string_view::npos) return nullptr;
    token.remove_prefix(cut + compositor.size());
  }
}

const Error* scanNumber(std::string_view token, PageNumber* out) {
  if (token.empty()) return ScanSyntaxError;
  rune first = DecodeRune(token).r;
  if (IsDecimalDigit(first)) return scanArabic(token, out);
  // Roman digits are tried before plain letters, so "c" reads as 100 and not as the third letter,
  // while "b" reads as 2. The choice is final: "cb" fails as roman and is not retried.
  if (RomanValue(romanLowerValue, first)) return scanRomanLower(token, out);
  if (RomanValue(romanUpperValue, first)) return scanRomanUpper(token, out);
  if (first >= 'a' && first <= 'z') return scanAlphLower(token, out);
  if (first >= 'A' && first <= 'Z') return scanAlphUpper(token, out);
  return ScanSyntaxError;
}

const Error* scanArabic(std::string_view token, PageNumber* out) {
  // from_chars alone would accept a leading '-'.
  if (token.empty() || token[0] < '0' || token[0] > '9') return ScanSyntaxError;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value, 10);
  // Both tests are needed: ec reports a value too large for int64_t, and end catches trailing
  // text, as in "12a".
  if (ec != std::errc() || end != token.data() + token.size()) return ScanSyntaxError;
  *out = {NUM_ARABIC, value};
  return nullptr;
}

// No check of well-formedness: a smaller digit before a larger one counts
// negative, so "iiii" is 4 and "ic" is 99.
const Error* scanRoman(std::string_view token, const RomanTable& romantable, int64_t* value) {
  int64_t sum = 0;
  int64_t prev = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    // A byte of a multi-byte character is never a roman digit.
    int64_t v = RomanValue(romantable, static_cast<unsigned char>(token[i]));
    if (v == 0) return ScanSyntaxError;
    // prev was already added once, so taking it off twice makes it count negative: "xiv" runs 10,
    // 11, then 11 + 5 - 2 = 14.
    sum += (i == 0 || prev >= v) ? v : v - 2 * prev;
    prev = v;
  }
  *value = sum;
  return nullptr;
}

const Error* scanRomanLower(std::string_view token, PageNumber* out) {
  int64_t v = 0;
  if (scanRoman(token, romanLowerValue, &v)) return ScanSyntaxError;
  *out = {NUM_ROMAN_LOWER, v};
  return nullptr;
}

const Error* scanRomanUpper(std::string_view token, PageNumber* out) {
  int64_t v = 0;
  if (scanRoman(token, romanUpperValue, &v)) return ScanSyntaxError;
  *out = {NUM_ROMAN_UPPER, v};
  return nullptr;
}

const Error* scanAlphLower(std::string_view token, PageNumber* out) {
  return scanAlph(token, 'a', NUM_ALPH_LOWER, out);
}

const Error* scanAlphUpper(std::string_view token, PageNumber* out) {
  return scanAlph(token, 'A', NUM_ALPH_UPPER, out);
}

char* FormatTo(char* at, NumFormat format, int64_t num) {
  switch (format) {
    case NUM_UNKNOWN: *at = '?'; return at + 1;
    case NUM_ARABIC: return ArabicTo(at, num);
    case NUM_ROMAN_LOWER: return RomanTo(at, num, false);
    case NUM_ROMAN_UPPER: return RomanTo(at, num, true);
    case NUM_ALPH_LOWER:
    case NUM_ALPH_UPPER: {
      // The letters a page can be read as are one byte each.
      if (num >= 1 && num <= 26) {
        *at = static_cast<char>((format == NUM_ALPH_LOWER ? 'a' : 'A') + num - 1);
        return at + 1;
      }
      std::string letter = RuneString(static_cast<rune>((format == NUM_ALPH_LOWER ? 'a' : 'A') + num - 1));
      return std::copy(letter.begin(), letter.end(), at);
    }
  }
  log::Fatal("数字格式错误");
}

void AppendFormat(std::string* out, NumFormat format, int64_t num) {
  size_t at = out->size();
  // The room must cover the full bound, not just the final text: ArabicTo may store eight bytes at
  // once even for "7". The second resize trims the surplus.
  out->resize(at + FormatSizeBound(format, num));
  char* end = FormatTo(out->data() + at, format, num);
  out->resize(static_cast<size_t>(end - out->data()));
}

std::string Format(NumFormat format, int64_t num) {
  std::string s;
  AppendFormat(&s, format, num);
  return s;
}

std::string romanNumString(int64_t num, bool upper) {
  // The bound is the same for both cases, so the lower-case format serves for either.
  std::string s(FormatSizeBound(NUM_ROMAN_LOWER, num), '\0');
  s.resize(static_cast<size_t>(RomanTo(s.data(), num, upper) - s.data()));
  return s;
}

std::string String(const PageNumber& number) { return Format(number.format, number.num); }

void AppendString(std::string* out, const Page& page) {
  for (size_t i = 0; i < page.numbers.size(); ++i) {
    if (i > 0) out->append(page.compositor);
    AppendFormat(out, page.numbers[i].format, page.numbers[i].num);
  }
}

std::string String(const Page& page) {
  std::string s;
  AppendString(&s, page);
  return s;
}

}  // namespace hanzisorter
