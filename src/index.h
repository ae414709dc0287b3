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
#include <new>
#include <ranges>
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

// A pointer kept as two four-byte halves, so that records of such fields
// need no more than four-byte alignment and carry no padding.
// Their sizes are 32 bits, as entry and page indexes are everywhere: a
// larger one stops the run as one out of memory, never wraps.
inline uint32_t PackedSize(size_t n) {
  if (n > UINT32_MAX) throw std::bad_alloc();
  return static_cast<uint32_t>(n);
}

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

// A text in twelve bytes, and a span below, for the entries, their levels
// and the items: the largest arrays of their stages.
class PackedText {
 public:
  PackedText() = default;
  PackedText(const char* data, size_t size) : data_(data), size_(PackedSize(size)) {}
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  PackedText(const S& s) {
    std::string_view v = s;
    data_ = v.data();
    size_ = PackedSize(v.size());
  }
  operator std::string_view() const { return {data(), size_}; }
  friend bool operator==(const PackedText& a, std::string_view b) { return std::string_view(a) == b; }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  PackedPointer<const char> data_;
  uint32_t size_ = 0;
};

// A span in twelve bytes; a std::span converts from it, as from any
// contiguous range.
template <class T>
class PackedSpan {
 public:
  PackedSpan() = default;
  PackedSpan(T* data, size_t size) : data_(data), size_(PackedSize(size)) {}
  template <class R>
    requires std::convertible_to<R&&, std::span<T>>
  PackedSpan(R&& r) {
    std::span<T> s = std::forward<R>(r);
    data_ = s.data();
    size_ = PackedSize(s.size());
  }
  std::span<T> span() const { return {data(), size_}; }
  T* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* begin() const { return data(); }
  T* end() const { return data() + size_; }
  T& operator[](size_t i) const { return data()[i]; }
  T& front() const { return data()[0]; }
  T& back() const { return data()[size_ - 1]; }
  std::span<T> first(size_t n) const { return span().first(n); }
  std::span<T> subspan(size_t at, size_t n = std::dynamic_extent) const { return span().subspan(at, n); }

 private:
  PackedPointer<T> data_;
  uint32_t size_ = 0;
};

struct PageNumber {
  NumFormat format = NUM_UNKNOWN;
  int64_t num = 0;
};

struct Page {
  PackedSpan<const PageNumber> numbers;
  PackedText compositor;
  PackedText encap;
  RangeType rangetype = PAGE_NORMAL;
};
static_assert(sizeof(Page) == 40 || sizeof(void*) != 8);

struct PageRange {
  Page* begin = nullptr;
  Page* end = nullptr;
};

struct IndexEntryLevel {
  PackedText key;
  PackedText text;
};
static_assert(sizeof(IndexEntryLevel) == 24 || sizeof(void*) != 8);

struct IndexEntry {
  // The first argument as read, braces included; empty for an added parent.
  PackedText input;
  // Outermost first. A parent shares the leading part of its child's list.
  PackedSpan<const IndexEntryLevel> level;
  // The page sorter reorders it in place.
  PackedSpan<Page*> pagelist;
};
static_assert(sizeof(IndexEntry) == 36 || sizeof(void*) != 8);

struct IndexItem {
  int32_t level = 0;
  PackedText text;
  PackedSpan<const PageRange> page;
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

// A PackedSpan refers to memory it does not own, as a std::span does.
template <class T>
inline constexpr bool std::ranges::enable_borrowed_range<hanzisorter::PackedSpan<T>> = true;
