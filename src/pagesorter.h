// Ordering an entry's pages and building the page ranges that are printed:
// explicit ranges are paired, neighbouring pages joined.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "index.h"

namespace hanzisorter {

class Arena;
struct OutputStyle;
struct OutputOptions;

inline constexpr int64_t MaxInt = 9223372036854775807;

// Rank of each NumFormat, indexed by its value; a lower rank sorts first.
using Precedence = std::array<int64_t, 6>;

struct PageSorter {
  Precedence precedence{};
  bool strict = false;
  bool disable_range = false;
  Arena* arena = nullptr;  // where placeholder pages are made
};

// Logs "page_precedence 语法错误，采用默认值" (at most once: it is called
// once per run) for a bad precedence string.
PageSorter NewPageSorter(const OutputStyle& style, const OutputOptions& option, Arena& arena);

// Sorts the entry's page list in place and assembles its ranges, logging
// the messages for broken ranges.
std::vector<PageRange> Sort(const PageSorter& sorter, IndexEntry& entry);
// Joins neighbouring ranges.
std::vector<PageRange> Merge(const PageSorter& sorter, std::vector<PageRange> ranges);
// The same two steps for a caller that reuses one vector for every entry:
// Sort replaces the contents of `ranges`, Merge joins them in place.
void Sort(const PageSorter& sorter, IndexEntry& entry, std::vector<PageRange>* ranges);
void Merge(const PageSorter& sorter, std::vector<PageRange>* ranges);
// Sort and Merge in one, as SortIndex calls them for every entry: the same
// ranges, messages and page list.
void SortAndMerge(const PageSorter& sorter, IndexEntry& entry, std::vector<PageRange>* ranges);

bool Compatible(const Page& page, const Page& other);
// A placeholder page standing for the missing partner of `page`.
Page* Empty(const Page& page, Arena& arena);
int64_t Diff(const Page& page, const Page& other);
inline int64_t Diff(const PageRange& r) { return Diff(*r.end, *r.begin); }
int64_t Cmp(const Page& page, const Page& other, const Precedence& precedence);

}  // namespace hanzisorter
