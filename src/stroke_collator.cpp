#include "stroke_collator.h"

#include <string>

#include "cjk/cjk.h"
#include "style.h"

namespace hanzisorter {

int64_t StrokeIndexCollator::Group(const IndexEntry& entry) const {
  rune first;
  int64_t g = collate::LatinGroup(entry, &first);
  if (g >= 0) return g;
  std::string_view strokes = CJK::Strokes(first);
  return strokes.empty() ? GROUP_SYMBOL : GROUP_CHINESE + static_cast<int64_t>(strokes.size());
}

std::vector<IndexGroup> StrokeIndexCollator::InitGroups(const OutputStyle& style) const {
  std::vector<IndexGroup> groups = collate::LatinGroups(style, CJK::MAX_STROKE);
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

int64_t StrokeIndexCollator::RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const {
  if (va.empty() && vb.empty()) return RuneCmpIgnoreCases(a, b);
  if (va.empty()) return -1;
  if (vb.empty()) return 1;
  if (va.size() != vb.size()) return static_cast<int64_t>(va.size()) - static_cast<int64_t>(vb.size());
  if (int64_t c = collate::CompareBytes(va, vb)) return c;
  return collate::Diff32(a, b);
}

}  // namespace hanzisorter
