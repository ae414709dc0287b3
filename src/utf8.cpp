/*
 * Converts between code points and UTF-8 bytes, scans text for undecodable bytes, and classifies
 * or lower-cases characters. DecodeAll and both scans step through the input with DecodeRune and
 * advance by the size it returns. The class tests and ToLower answer ASCII themselves and ask ICU
 * about the rest.
 */
#include "utf8.h"

#include <unicode/uchar.h>

namespace hanzisorter {

void AppendRune(std::string* out, rune r) {
  // Must come before the length tests: a negative r would otherwise pass r < 0x80 and be written
  // as one stray byte.
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = RuneError;
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string RuneString(rune r) {
  std::string s;
  AppendRune(&s, r);
  return s;
}

std::u32string DecodeAll(std::string_view s) {
  std::u32string out;
  // Each character takes at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    out.push_back(static_cast<char32_t>(d.r));
    s.remove_prefix(d.size);
  }
  return out;
}

bool IsSpace(rune r) {
  if (r < 0x80) return r == ' ' || (r >= 0x09 && r <= 0x0D);
  return u_isUWhiteSpace(r);
}

bool FullRune(std::string_view s) {
  // Reads the first byte unconditionally, so s must not be empty.
  auto c0 = static_cast<unsigned char>(s[0]);
  size_t need = c0 >= 0xF0 && c0 <= 0xF4 ? 4 : c0 >= 0xE0 && c0 <= 0xEF ? 3 : c0 >= 0xC2 && c0 <= 0xDF ? 2 : 1;
  if (s.size() >= need) return true;
  // A wrong continuation byte settles the matter early: E4 41 returns true, while E4 B8 returns
  // false and waits for its third byte.
  for (size_t i = 1; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return true;
  return false;
}

bool HasInvalidUtf8(std::string_view s, bool more, size_t* keep) {
  *keep = 0;
  bool bad = false;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (more && !FullRune(s.substr(i))) {
      *keep = s.size() - i;
      break;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    // ASCII was skipped above, so size 1 here means a failed decode; a written U+FFFD has size 3.
    bad |= d.size == 1;
    i += d.size;
  }
  return bad;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.size == 1) return false;
    i += d.size;
  }
  return true;
}

bool IsDecimalDigit(rune r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return u_charType(r) == U_DECIMAL_DIGIT_NUMBER;
}

rune ToLower(rune r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + ('a' - 'A') : r;
  return u_tolower(r);
}

}  // namespace hanzisorter
