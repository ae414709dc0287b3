// The collation interface: how two characters compare for one Chinese
// ordering, which characters count as letters, the group list with its
// headings, and the group of an entry. Also the character classes that the
// collators and the entry sorter share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "index.h"

namespace hanzisorter {

struct OutputStyle;

// A character's place in a collator's order as numbers, for sorting many
// characters without calling the comparison for each pair: where two
// characters' `high` differ, they order as their `high`; where those are
// equal and both keys are exact, `low` decides, equal meaning that the
// comparison gives 0; otherwise only the comparison decides.
struct RuneOrderKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool exact = false;
};

// Group numbers shared by every collator. Letter c is GROUP_LETTER + (c - a);
// the Chinese group of stroke count or radical number n is GROUP_CHINESE + n.
inline constexpr int64_t GROUP_SYMBOL = 0;
inline constexpr int64_t GROUP_NUMBER = 1;
inline constexpr int64_t GROUP_LETTER = 2;  // a; z is 27
inline constexpr int64_t GROUP_CHINESE = 27;

class IndexCollator {
 public:
  virtual ~IndexCollator() = default;

  // The group of the entry, decided by the key of its first level.
  virtual int64_t Group(const IndexEntry& entry) const = 0;
  // A fresh list of the collator's groups, named from the style, no items.
  virtual std::vector<IndexGroup> InitGroups(const OutputStyle& style) const = 0;
  virtual bool IsLetter(rune r) const = 0;
  // Only the sign counts: negative when a sorts before b.
  virtual int64_t RuneCmp(rune a, rune b) const = 0;
  // RuneCmp in two steps, for comparing many characters: the table value
  // of a character (empty when it has none), and the comparison of two
  // characters given their values. RuneCmp(a, b) is
  // RuneCmpValues(a, RuneValue(a), b, RuneValue(b)).
  virtual std::string_view RuneValue(rune r) const = 0;
  virtual int64_t RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const = 0;
  // The key of r given its value (as for RuneCmpValues). By default every
  // key is equal and inexact: the comparison decides everything.
  virtual RuneOrderKey RuneKey(rune r, std::string_view value) const {
    (void)r;
    (void)value;
    return {};
  }
  // Group, where a word gives the first character of the key the reading
  // `first_reading` (empty: no word does); for the collators that read words.
  virtual int64_t GroupWithReading(const IndexEntry& entry, std::string_view first_reading) const {
    (void)first_reading;
    return Group(entry);
  }
  // Whether the readings that words give characters (ReadingDictionary)
  // take the table's place in this collation: only where the table holds
  // readings.
  virtual bool ReadsWords() const { return false; }
};

// Unicode general category N (Nd, Nl, No), except U+3007, which the
// character tables treat as a Chinese character.
bool IsNumRune(rune r);
// Every character is a number character; true for the empty string.
bool IsNumString(std::string_view s);
// The simple lower-case forms of a and b, subtracted.
int64_t RuneCmpIgnoreCases(rune a, rune b);

// The pieces the three collators share.
namespace collate {

// Groups 0 to 27 named after headings_flag; `extra` more groups unnamed.
std::vector<IndexGroup> LatinGroups(const OutputStyle& style, int extra);

// The key of the entry's first level when it decides the group without the
// collator's table: the number group, or a letter group. Otherwise returns
// -1 and sets *first to the lower-cased first character of the key.
int64_t LatinGroup(const IndexEntry& entry, rune* first);

// The group of an entry for a collator with Chinese groups: LatinGroup
// where it decides, else GROUP_CHINESE + the number that `chinese` gives
// the key's first character, or the symbol group where it gives -1.
template <class Chinese>
int64_t GroupOf(const IndexEntry& entry, const Chinese& chinese) {
  rune first;
  int64_t g = LatinGroup(entry, &first);
  if (g >= 0) return g;
  int64_t n = chinese(first);
  return n < 0 ? GROUP_SYMBOL : GROUP_CHINESE + n;
}

// True for a to z after lower-casing; sets *lower to the lower-case form.
bool IsLatinLetter(rune r, rune* lower);

// a - b with the wrap-around of 32-bit arithmetic.
inline int64_t Diff32(rune a, rune b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The key of a character whose value compares by bytes, then by code point
// (RuneCmpIgnoreCases without a value, before every value): the first
// seven bytes of the value in `high`, exact where those are all of it.
RuneOrderKey BytesKey(rune r, std::string_view value);

// The order that BytesKey stands for: characters without a value first,
// by RuneCmpIgnoreCases, then the values by their bytes, then code points.
int64_t CompareValueBytes(rune a, std::string_view va, rune b, std::string_view vb);

// -1, 0 or +1 by byte order, a proper prefix first.
inline int64_t CompareBytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

}  // namespace collate

}  // namespace hanzisorter
