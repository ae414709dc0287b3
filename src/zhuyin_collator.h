// Chinese characters by zhuyin (bopomofo), the order of Taiwan's
// dictionaries: a character reads as Taiwan reads it where the tables know
// a Taiwan reading that differs, else as in the pinyin collation; readings
// compare by their zhuyin symbol by symbol in code-point order (ㄅ … ㄙ,
// ㄚ … ㄦ, ㄧ ㄨ ㄩ), a syllable that ends first before a longer one, then
// by tone (1 to 4, then the neutral tone), then by code point. One group per
// first symbol, after the Latin letter groups, headed by the symbol itself.
// Word readings apply as in the pinyin collation.
#pragma once

#include <string>

#include "reading_collator.h"

namespace hanzisorter {

// The first and the last symbol that begins a group: ㄅ U+3105 to ㄫ
// U+312B (the syllabic ng, 嗯 ng).
inline constexpr rune ZHUYIN_FIRST = 0x3105;
inline constexpr rune ZHUYIN_LAST = 0x312B;

class ZhuyinIndexCollator : public ReadingIndexCollator {
 public:
  int64_t Group(const IndexEntry& entry) const override;
  std::vector<IndexGroup> InitGroups(const OutputStyle& style) const override;
  int64_t RuneCmp(rune a, rune b) const override;
  // The reading in force, in the tables' pinyin form: Taiwan's or the table's.
  std::string_view RuneValue(rune r) const override;
  int64_t RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const override;
  RuneOrderKey RuneKey(rune r, std::string_view value) const override;
  int64_t GroupWithReading(const IndexEntry& entry, std::string_view first_reading) const override;
};

// The bytes whose order is the zhuyin order of pinyin readings: one byte per
// symbol, below every symbol the tone. A syllable that has no zhuyin (only
// a user's dictionary can give one) sorts after all that have, by its bytes.
std::string ZhuyinSortKey(std::string_view reading);

// The group of a reading: its first zhuyin symbol's, or, for a syllable
// without zhuyin, the Latin letter group as in the pinyin collation.
int64_t ZhuyinGroup(std::string_view reading);

}  // namespace hanzisorter
