// Chinese characters by pinyin reading: syllable, then tone, then code
// point. They join the Latin letter groups by the first letter of their
// reading; there are no Chinese groups of their own.
#pragma once

#include "collator.h"

namespace hanzisorter {

class ReadingDictionary;

class ReadingIndexCollator : public IndexCollator {
 public:
  int64_t Group(const IndexEntry& entry) const override;
  std::vector<IndexGroup> InitGroups(const OutputStyle& style) const override;
  bool IsLetter(rune r) const override;
  int64_t RuneCmp(rune a, rune b) const override;
  std::string_view RuneValue(rune r) const override;
  int64_t RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const override;
  RuneOrderKey RuneKey(rune r, std::string_view value) const override;
  int64_t GroupWithReading(const IndexEntry& entry, std::string_view first_reading) const override;
  bool ReadsWords() const override { return true; }
};

// The letter group of a reading: its first letter, with an accented first
// letter (呣 reads "ḿ5") folded to its base letter; 0 when there is none.
int64_t ReadingGroup(std::string_view reading);

// RuneCmp with the readings that words give a and b (ReadingDictionary);
// an empty reading stands for the table's.
int64_t RuneCmpRead(rune a, std::string_view ra, rune b, std::string_view rb);
// The same with the readings in force: neither stands for another.
int64_t CompareReadings(rune a, std::string_view va, rune b, std::string_view vb);

// Group with the first character of the key read through the words.
int64_t GroupRead(const IndexEntry& entry, const ReadingDictionary& words);
// The same with the reading that the words give that character (empty: the
// table's), for a caller that has read the key through them already.
int64_t GroupRead(const IndexEntry& entry, std::string_view first_reading);

}  // namespace hanzisorter
