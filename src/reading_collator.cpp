/*
 * Groups and orders index entries by the readings of their characters, taken from the CJK table or
 * from a word dictionary. Each grouping path tries the Latin test first, and only then turns a
 * reading into a letter group through ReadingGroup. The comparisons all end in CompareReadings,
 * and differ in whether an empty reading is first replaced by the table's.
 */
#include "reading_collator.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "cjk/cjk.h"
#include "dictionary.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// The first character of the canonical decomposition of r: the base letter
// of a precomposed accented letter, else r itself.
rune BaseLetter(rune r) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return r;
  icu::UnicodeString decomposed;
  // No decomposition means r is already its own base.
  if (!nfd->getDecomposition(r, decomposed)) return r;
  return decomposed.char32At(0);
}

}  // namespace

int64_t ReadingGroup(std::string_view reading) {
  // The reading must not be empty; callers test for that first. "zhong1" gives GROUP_LETTER + 25
  // here, while "ḿ5" starts with a byte above 'z' and goes on to be decoded, reduced to m and
  // given GROUP_LETTER + 12.
  unsigned char b = static_cast<unsigned char>(reading[0]);
  if (b >= 'a' && b <= 'z') return GROUP_LETTER + (b - 'a');
  rune base = ToLower(BaseLetter(DecodeRune(reading).r));
  if (base >= 'a' && base <= 'z') return GROUP_LETTER + (base - 'a');
  return GROUP_SYMBOL;
}

int64_t ReadingIndexCollator::Group(const IndexEntry& entry) const {
  rune first;
  int64_t g = collate::LatinGroup(entry, &first);
  if (g >= 0) return g;
  std::string_view reading = CJK::Readings(first);
  return reading.empty() ? GROUP_SYMBOL : ReadingGroup(reading);
}

int64_t GroupRead(const IndexEntry& entry, const ReadingDictionary& words) {
  rune first;
  int64_t g = collate::LatinGroup(entry, &first);
  if (g >= 0) return g;
  // Reached only for a key that LatinGroup does not settle, so Latin entries cost no dictionary
  // lookup.
  return GroupRead(entry, words.FirstReading(entry.level[0].key));
}

int64_t GroupRead(const IndexEntry& entry, std::string_view first_reading) {
  rune first;
  int64_t g = collate::LatinGroup(entry, &first);
  if (g >= 0) return g;
  // Words give readings only to characters that have one in the table.
  std::string_view reading = first_reading.empty() ? CJK::Readings(first) : first_reading;
  return reading.empty() ? GROUP_SYMBOL : ReadingGroup(reading);
}

int64_t ReadingIndexCollator::GroupWithReading(const IndexEntry& entry, std::string_view first_reading) const {
  return GroupRead(entry, first_reading);
}

std::vector<IndexGroup> ReadingIndexCollator::InitGroups(const OutputStyle& style) const {
  return collate::LatinGroups(style, 0);
}

bool ReadingIndexCollator::IsLetter(rune r) const {
  rune l;
  return collate::IsLatinLetter(r, &l) || !CJK::Readings(l).empty();
}

// Empty readings make RuneCmpRead take both from the table.
int64_t ReadingIndexCollator::RuneCmp(rune a, rune b) const { return RuneCmpRead(a, {}, b, {}); }

std::string_view ReadingIndexCollator::RuneValue(rune r) const { return CJK::Readings(r); }

int64_t ReadingIndexCollator::RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const {
  // Not RuneCmpRead: the values are final, so an empty one stays empty and is not looked up again.
  return CompareReadings(a, va, b, vb);
}

RuneOrderKey ReadingIndexCollator::RuneKey(rune r, std::string_view value) const {
  return collate::BytesKey(r, value);
}

int64_t RuneCmpRead(rune a, std::string_view ra, rune b, std::string_view rb) {
  // Each side falls back by itself, so a word's reading can be compared with a table reading.
  return CompareReadings(a, ra.empty() ? CJK::Readings(a) : ra, b, rb.empty() ? CJK::Readings(b) : rb);
}

int64_t CompareReadings(rune a, std::string_view va, rune b, std::string_view vb) {
  return collate::CompareValueBytes(a, va, b, vb);
}

}  // namespace hanzisorter
