// What the two readings of the entry scanner share (scanner.cpp, the
// reference, and scanner_inplace.cpp): the states of the first argument,
// which character acts in which of them, and the UTF-8 byte tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "style.h"
#include "utf8.h"

namespace hanzisorter::scan {

// The states of the first argument, numbered as its rules number them.
enum ArgumentState : uint8_t {
  BEFORE_ARGUMENT = 0,  // its opening brace is due
  IN_KEY = 1,           // a level's key
  IN_TEXT = 2,          // a level's text, after the actual character
  IN_ENCAP = 3,         // the encap text
  AFTER_ENCAP = 5,      // right after the encap character
};

// What a character does in IN_KEY, IN_TEXT or IN_ENCAP when no quote is
// pending; ROLE_TEXT for a character that is only kept.
enum ArgumentRole : uint8_t { ROLE_TEXT, ROLE_OPEN, ROLE_CLOSE, ROLE_ACTUAL, ROLE_ENCAP, ROLE_LEVEL, ROLE_QUOTE };

// The rules of those states, tested in their order. Braces and the quote
// act only unescaped; the actual character only in a key; the encap and
// level characters in keys and texts.
template <typename Char>
[[gnu::always_inline]] inline ArgumentRole RoleIn(ArgumentState state, Char c, bool unescaped,
                                                  const InputStyle& style) {
  if (unescaped && c == style.arg_open) return ROLE_OPEN;
  if (unescaped && c == style.arg_close) return ROLE_CLOSE;
  if (state != IN_ENCAP) {
    if (state == IN_KEY && c == style.actual) return ROLE_ACTUAL;
    if (c == style.encap) return ROLE_ENCAP;
    if (c == style.level) return ROLE_LEVEL;
  }
  if (unescaped && c == style.quote) return ROLE_QUOTE;
  return ROLE_TEXT;
}

// The characters that, right after the encap character, make a syntax
// error, escaped or not.
template <typename Char>
[[gnu::always_inline]] inline bool FailsAfterEncap(Char c, const InputStyle& style) {
  return c == style.arg_open || c == style.arg_close || c == style.actual || c == style.encap || c == style.level;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The length of the valid UTF-8 character at p (a multi-byte one, by its
// first byte), or 0 when it is invalid or not wholly before `end`. The same
// rules as DecodeRune: shortest form, no surrogates, at most U+10FFFF.
inline size_t ValidLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t have = static_cast<size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return have >= 2 && IsContinuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (have < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (have < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) return 0;
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
}

// The start of the last character of non-empty, valid UTF-8.
inline size_t LastRuneStart(std::string_view s) {
  size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// `s` without leading and trailing white space (the -c trimming of keys).
inline std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!IsSpace(d.r)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    size_t at = LastRuneStart(s);
    if (!IsSpace(DecodeRune(s.substr(at)).r)) break;
    s.remove_suffix(s.size() - at);
  }
  return s;
}

}  // namespace hanzisorter::scan
