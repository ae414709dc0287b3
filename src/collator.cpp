/*
 * Classifies characters, builds the heading groups and defines an order over table values in two
 * matching forms. BytesKey packs that order into integers for sorting, and CompareValueBytes
 * spells it out and settles the pairs whose keys tie without both being exact. The two must agree,
 * so a change to one needs the same change in the other.
 */
#include "collator.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "style.h"
#include "utf8.h"

namespace hanzisorter {

bool IsNumRune(rune r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  if (r == 0x3007) return false;
  switch (u_charType(r)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

bool IsNumString(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!IsNumRune(d.r)) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

int64_t RuneCmpIgnoreCases(rune a, rune b) { return collate::Diff32(ToLower(a), ToLower(b)); }

namespace collate {

std::vector<IndexGroup> LatinGroups(const OutputStyle& style, int extra) {
  std::vector<IndexGroup> groups(GROUP_CHINESE + 1 + extra);
  // The names stay empty, but the list keeps its full length, so group numbers still index it.
  if (style.headings_flag == 0) return groups;
  bool upper = style.headings_flag > 0;
  groups[GROUP_SYMBOL].name = upper ? style.symhead_positive : style.symhead_negative;
  groups[GROUP_NUMBER].name = upper ? style.numhead_positive : style.numhead_negative;
  for (int c = 0; c < 26; ++c) groups[GROUP_LETTER + c].name = std::string(1, static_cast<char>((upper ? 'A' : 'a') + c));
  return groups;
}

bool IsLatinLetter(rune r, rune* lower) {
  *lower = ToLower(r);
  return *lower >= 'a' && *lower <= 'z';
}

int64_t LatinGroup(const IndexEntry& entry, rune* first) {
  std::string_view key = entry.level[0].key;
  *first = ToLower(DecodeRune(key).r);
  // An empty key also lands in the number group, because IsNumString holds for it.
  if (IsNumString(key)) return GROUP_NUMBER;
  if (*first >= 'a' && *first <= 'z') return GROUP_LETTER + (*first - 'a');
  return -1;
}

RuneOrderKey BytesKey(rune r, std::string_view value) {
  if (value.empty()) return {0, static_cast<uint64_t>(ToLower(r)), true};
  uint64_t high = 0;
  size_t n = std::min<size_t>(value.size(), 7);
  // The value fills the low 56 bits, first byte highest, and bit 63 puts it after every character
  // without a value: "ma1" gives 0x806D613100000000.
  for (size_t i = 0; i < 7; ++i) high = high << 8 | (i < n ? static_cast<unsigned char>(value[i]) : 0);
  // Zero padding stands for nothing only where the value ends in a byte
  // that is not zero.
  bool exact = value.size() <= 7 && value.back() != 0;
  return {uint64_t{1} << 63 | high, exact ? static_cast<uint64_t>(static_cast<uint32_t>(r)) : 0, exact};
}

int64_t CompareValueBytes(rune a, std::string_view va, rune b, std::string_view vb) {
  if (va.empty() && vb.empty()) return RuneCmpIgnoreCases(a, b);
  if (va.empty()) return -1;
  if (vb.empty()) return 1;
  // Characters that share a value fall through to code point order, as `low` does in BytesKey.
  if (int64_t c = CompareBytes(va, vb)) return c;
  return Diff32(a, b);
}

}  // namespace collate

}  // namespace hanzisorter
