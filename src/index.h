// The records that carry an index through one run: entries with their
// levels and page references as read, the merged input index, and the
// grouped output index that the writer prints. Strings, level lists, page
// numbers, pages, page lists and range lists live in the run's Arena;
// `Page` records are shared by pointer between an entry's page list and the
// ranges built from it.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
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

// A pointer kept as two four-byte halves, so that records of such fields
// need no more than four-byte alignment and carry no padding.
template <class T>
class PackedPointer {
 public:
  PackedPointer(T* p = nullptr) { std::memcpy(half_, &p, sizeof p); }
  T* get() const {
    T* p;
    std::memcpy(&p, half_, sizeof p);
    return p;
  }

 private:
  static_assert(sizeof(T*) <= 2 * sizeof(uint32_t));
  uint32_t half_[2] = {};
};

// A text in twelve bytes: the items are their stage's largest array.
class PackedText {
 public:
  PackedText() = default;
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  PackedText(const S& s) {
    std::string_view v = s;
    data_ = v.data();
    size_ = static_cast<uint32_t>(v.size());
  }
  operator std::string_view() const { return {data(), size_}; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  PackedPointer<const char> data_;
  uint32_t size_ = 0;
};

// A list of page ranges in twelve bytes, for the same reason.
class PackedRanges {
 public:
  PackedRanges() = default;
  PackedRanges(const PageRange* data, size_t size) : data_(data), size_(static_cast<uint32_t>(size)) {}
  template <class R>
    requires std::convertible_to<const R&, std::span<const PageRange>>
  PackedRanges(const R& r) {
    std::span<const PageRange> s = r;
    data_ = s.data();
    size_ = static_cast<uint32_t>(s.size());
  }
  operator std::span<const PageRange>() const { return {data(), size_}; }
  const PageRange* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const PageRange* begin() const { return data(); }
  const PageRange* end() const { return data() + size_; }
  const PageRange& operator[](size_t i) const { return data()[i]; }

 private:
  PackedPointer<const PageRange> data_;
  uint32_t size_ = 0;
};

struct IndexItem {
  int32_t level = 0;
  PackedText text;
  PackedRanges page;
};
static_assert(sizeof(IndexItem) == 28 || sizeof(void*) != 8);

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
