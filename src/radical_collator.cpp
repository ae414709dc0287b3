/*
 * Groups and orders index entries by the radical and stroke data of their characters. Group picks
 * an entry's group number and InitGroups builds the headings, so both must count radicals alike.
 * RuneCmp fetches both values through RuneValue and leaves the ordering to RuneCmpValues, which
 * also serves callers that already hold them.
 */
#include "radical_collator.h"

#include "cjk/cjk.h"
#include "log.h"
#include "style.h"

namespace hanzisorter {

int64_t RadicalIndexCollator::Group(const IndexEntry& entry) const {
  return collate::GroupOf(entry, [](rune first) {
    CJK::RadicalStroke rs = CJK::RadicalStrokes(first);
    return rs.empty() ? int64_t{-1} : int64_t{rs.Radical()};
  });
}

std::vector<IndexGroup> RadicalIndexCollator::InitGroups(const OutputStyle& style) const {
  std::vector<IndexGroup> groups = collate::LatinGroups(style, CJK::MAX_RADICAL);
  for (int n = 1; n <= CJK::MAX_RADICAL; ++n) {
    const CJK::Radical& r = CJK::Radicals[n];
    std::string middle;
    if (r.Simplified != 0 && style.radical_simplified_flag != 0) {
      middle = Sprintf("%c%s%c%s", {LogArg::Char(r.Origin), style.radical_simplified_prefix,
                                    LogArg::Char(r.Simplified), style.radical_simplified_suffix});
    } else {
      middle = Sprintf("%c", {LogArg::Char(r.Origin)});
    }
    // Radical n goes n places after GROUP_CHINESE, inside the room requested from LatinGroups
    // through MAX_RADICAL.
    groups[GROUP_CHINESE + n].name = style.radical_prefix + middle + style.radical_suffix;
  }
  return groups;
}

bool RadicalIndexCollator::IsLetter(rune r) const {
  rune l;
  // The second test reads l, so this relies on IsLatinLetter setting it even when it returns
  // false.
  return collate::IsLatinLetter(r, &l) || !CJK::RadicalStrokes(l).empty();
}

int64_t RadicalIndexCollator::RuneCmp(rune a, rune b) const { return RuneCmpValues(a, RuneValue(a), b, RuneValue(b)); }

std::string_view RadicalIndexCollator::RuneValue(rune r) const { return CJK::RadicalStrokes(r).value; }

RuneOrderKey RadicalIndexCollator::RuneKey(rune r, std::string_view value) const {
  return collate::BytesKey(r, value);
}

int64_t RadicalIndexCollator::RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const {
  return collate::CompareValueBytes(a, va, b, vb);
}

}  // namespace hanzisorter
