// The records that carry an index through one run: entries with their
// levels and page references as read, the merged input index, and the
// grouped output index that the writer prints. Strings, level lists, page
// numbers, pages, page lists and range lists live in the run's Arena;
// `Page` records are shared by pointer between an entry's page list and the
// ranges built from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hanzisorter {

// A character: a Unicode code point.
using rune = int32_t;

enum NumFormat : int32_t {
  NUM_UNKNOWN = 0,
  NUM_ARABIC = 1,
  NUM_ROMAN_LOWER = 2,
  NUM_ROMAN_UPPER = 3,
  NUM_ALPH_LOWER = 4,
  NUM_ALPH_UPPER = 5,
};

enum RangeType : int32_t {
  PAGE_UNKNOWN = 0,  // placeholder for the missing end of a broken range
  PAGE_OPEN = 1,
  PAGE_NORMAL = 2,
  PAGE_CLOSE = 3,
};

// "?", "(", "." or ")"; any other value is an internal error.
std::string_view String(RangeType t);

struct PageNumber {
  NumFormat format = NUM_UNKNOWN;
  int64_t num = 0;
};

struct Page {
  std::span<const PageNumber> numbers;
  std::string_view compositor;
  std::string_view encap;
  RangeType rangetype = PAGE_NORMAL;
};

struct PageRange {
  Page* begin = nullptr;
  Page* end = nullptr;
};

struct IndexEntryLevel {
  std::string_view key;
  std::string_view text;
};

struct IndexEntry {
  // The first argument as read, braces included; empty for an added parent.
  std::string_view input;
  // Outermost first. A parent shares the leading part of its child's list.
  std::span<const IndexEntryLevel> level;
  // The page sorter reorders it in place.
  std::span<Page*> pagelist;
};

struct IndexItem {
  int64_t level = 0;
  std::string_view text;
  std::span<const PageRange> page;
};

struct IndexGroup {
  std::string name;
  std::vector<IndexItem> items;
};

// -1, 0 or 1: level by level, key then text, byte by byte; a prefix first.
int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y);

// The merged entries in the order the merge made them; the sorter reads
// them in its order where they lie. They are not put in order by their
// bytes first: the sorter's order leaves no ties between entries, so that
// order would show nowhere.
struct InputIndex {
  std::vector<IndexEntry> entries;
};

struct OutputStyle;
struct OutputOptions;

struct OutputIndex {
  std::vector<IndexGroup> groups;
  const OutputStyle* style = nullptr;
  const OutputOptions* option = nullptr;
};

}  // namespace hanzisorter
