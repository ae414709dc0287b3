// Binary searches in the generated zhuyin data.
#include "cjk/zhuyin.h"

#include <algorithm>

namespace hanzisorter::CJK {

std::string_view TaiwanReadings(int32_t r) {
  const data::TaiwanReading* end = data::kTaiwanReadings + data::kTaiwanReadingCount;
  // The search needs the table ascending by code point and gives the first entry not below r.
  const data::TaiwanReading* at = std::lower_bound(
      data::kTaiwanReadings, end, r, [](const data::TaiwanReading& t, int32_t key) { return t.r < key; });
  // An unlisted r lands on the next larger entry or on the end, so both tests are needed before
  // the reading is used.
  return at != end && at->r == r ? at->reading : std::string_view();
}

std::string_view ZhuyinSpelling(std::string_view syllable) {
  std::span<const data::SyllableSpelling> all = ZhuyinSyllables();
  // string_view compares bytes as unsigned, the table's own order, so "ḿ" sorts after every ASCII
  // syllable.
  auto at = std::lower_bound(all.begin(), all.end(), syllable,
                             [](const data::SyllableSpelling& s, std::string_view key) { return s.syllable < key; });
  return at != all.end() && at->syllable == syllable ? at->zhuyin : std::string_view();
}

std::span<const data::SyllableSpelling> ZhuyinSyllables() {
  return {data::kSyllableSpellings, data::kSyllableSpellingCount};
}

}  // namespace hanzisorter::CJK
