/*
 * Sorts and groups index entries by the stroke string that the CJK table holds for a character,
 * one byte per stroke, so its length is the stroke count. RuneValue fetches that string once, and
 * RuneKey and RuneCmpValues both work from it. The two must order runes alike, since a key that is
 * not exact leaves ties to the comparison.
 */
#include "stroke_collator.h"

#include <algorithm>
#include <string>

#include "cjk/cjk.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

int64_t StrokeIndexCollator::Group(const IndexEntry& entry) const {
  return collate::GroupOf(entry, [](rune first) {
    std::string_view strokes = CJK::Strokes(first);
    // -1 marks a rune without strokes; real counts start at 1.
    return strokes.empty() ? -1 : static_cast<int64_t>(strokes.size());
  });
}

std::vector<IndexGroup> StrokeIndexCollator::InitGroups(const OutputStyle& style) const {
  std::vector<IndexGroup> groups = collate::LatinGroups(style, CJK::MAX_STROKE);
  // With the default style, n = 3 gives "3 画".
  for (int n = 1; n <= CJK::MAX_STROKE; ++n)
    groups[GROUP_CHINESE + n].name = style.stroke_prefix + std::to_string(n) + style.stroke_suffix;
  return groups;
}

bool StrokeIndexCollator::IsLetter(rune r) const {
  rune l;
  return collate::IsLatinLetter(r, &l) || !CJK::Strokes(l).empty();
}

int64_t StrokeIndexCollator::RuneCmp(rune a, rune b) const { return RuneCmpValues(a, RuneValue(a), b, RuneValue(b)); }

std::string_view StrokeIndexCollator::RuneValue(rune r) const { return CJK::Strokes(r); }

// The stroke count, then the strokes, seven in `high` and five more in
// `low`, then the code point where those are all of them. Counts beyond 126
// share the count 127 and leave the rest to the comparison.
RuneOrderKey StrokeIndexCollator::RuneKey(rune r, std::string_view value) const {
  if (value.empty()) return {0, static_cast<uint64_t>(ToLower(r)), true};
  constexpr uint64_t kLong = 127;
  if (value.size() >= kLong) return {uint64_t{1} << 63 | kLong << 56, 0, false};
  auto stroke = [&value](size_t i) -> uint64_t { return i < value.size() ? static_cast<unsigned char>(value[i]) : 0; };
  // The top bit puts characters with strokes after all others, whose high word is 0.
  uint64_t high = uint64_t{1} << 63 | uint64_t{value.size()} << 56, low = 0;
  for (size_t i = 0; i < 7; ++i) high |= stroke(i) << (48 - 8 * i);
  for (size_t i = 7; i < 12; ++i) low = low << 8 | stroke(i);
  bool exact = value.size() <= 12;
  // Five stroke bytes shifted by 21 leave room for any code point. With 13 strokes low stays 0.
  return {high, exact ? low << 21 | static_cast<uint32_t>(r) : 0, exact};
}

int64_t StrokeIndexCollator::RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const {
  if (va.empty() && vb.empty()) return RuneCmpIgnoreCases(a, b);
  if (va.empty()) return -1;
  if (vb.empty()) return 1;
  // Casting before subtracting keeps 3 - 5 negative.
  if (va.size() != vb.size()) return static_cast<int64_t>(va.size()) - static_cast<int64_t>(vb.size());
  if (int64_t c = collate::CompareBytes(va, vb)) return c;
  return collate::Diff32(a, b);
}

}  // namespace hanzisorter
