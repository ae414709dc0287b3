// Chinese characters by stroke count, then by the kinds of their strokes in
// writing order, then by code point; one group per stroke count.
#pragma once

#include "collator.h"

namespace hanzisorter {

class StrokeIndexCollator : public IndexCollator {
 public:
  int64_t Group(const IndexEntry& entry) const override;
  std::vector<IndexGroup> InitGroups(const OutputStyle& style) const override;
  bool IsLetter(rune r) const override;
  int64_t RuneCmp(rune a, rune b) const override;
  std::string_view RuneValue(rune r) const override;
  int64_t RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const override;
  RuneOrderKey RuneKey(rune r, std::string_view value) const override;
};

}  // namespace hanzisorter
