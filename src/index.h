// The records that carry an index through one run: entries with their
// levels and page references as read, the merged input index, and the
// grouped output index that the writer prints. Strings, level lists, page
// numbers, pages, page lists and range lists live in the run's Arena;
// `Page` records are shared by pointer between an entry's page list and the
// ranges built from it.
#pragma once

#include <concepts>
#include <cstddef>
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

// The sizes of packed fields are 32 bits, as entry and page indexes are
// everywhere: a larger one stops the run as one out of memory, never wraps.
inline uint32_t PackedSize(size_t n) {
  if (n > UINT32_MAX) throw std::bad_alloc();
  return static_cast<uint32_t>(n);
}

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
static_assert(alignof(Page) >= 2, "PageRanges marks a page pointer in its lowest bit");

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

// The page ranges of an item, in twelve bytes. Nearly every range is one
// page, so the sorter stores ranges as page pointers: one for a range of
// one page, two for a longer one, the first marked by its lowest bit (a
// Page is aligned to four bytes). They mostly fit in the entry's own page
// list, which they replace, and then cost no memory at all. A list of
// PageRange records, as the tests make, is read as it stands.
class PageRanges {
 public:
  static constexpr uintptr_t kLongMark = 1;

  PageRanges() = default;
  PageRanges(const PageRange* data, size_t size) : data_(data), size_(Count(size)) {}
  template <class R>
    requires std::convertible_to<const R&, std::span<const PageRange>>
  PageRanges(const R& r) {
    std::span<const PageRange> s = r;
    data_ = s.data();
    size_ = Count(s.size());
  }
  // The `n` page pointers at `slots` that WriteSlots wrote.
  static PageRanges FromSlots(Page* const* slots, size_t n) {
    PageRanges r;
    r.data_ = slots;
    r.size_ = Count(n) | kSlotsFlag;
    return r;
  }
  // Writes the slots of `range` at `at`; returns their number.
  static size_t WriteSlots(const PageRange& range, Page** at) {
    if (range.begin == range.end) {
      at[0] = range.begin;
      return 1;
    }
    // The mark is kept in the pointer's bytes, read back only as a number.
    uintptr_t marked = reinterpret_cast<uintptr_t>(range.begin) | kLongMark;
    std::memcpy(&at[0], &marked, sizeof marked);
    at[1] = range.end;
    return 2;
  }
  static size_t SlotsOf(const PageRange& range) { return range.begin == range.end ? 1 : 2; }

  class iterator {
   public:
    using value_type = PageRange;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const void* at, bool slots) : at_(static_cast<const char*>(at)), slots_(slots) {}
    PageRange operator*() const {
      if (!slots_) return *reinterpret_cast<const PageRange*>(at_);
      uintptr_t first;
      std::memcpy(&first, at_, sizeof first);
      if (!(first & kLongMark)) return {reinterpret_cast<Page*>(first), reinterpret_cast<Page*>(first)};
      Page* end;
      std::memcpy(&end, at_ + sizeof first, sizeof end);
      return {reinterpret_cast<Page*>(first & ~kLongMark), end};
    }
    iterator& operator++() {
      if (!slots_) {
        at_ += sizeof(PageRange);
      } else {
        uintptr_t first;
        std::memcpy(&first, at_, sizeof first);
        at_ += (first & kLongMark ? 2 : 1) * sizeof(Page*);
      }
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const char* at_ = nullptr;
    bool slots_ = false;
  };

  iterator begin() const { return {data_.get(), Slots()}; }
  iterator end() const {
    size_t n = size_ & ~kSlotsFlag;
    return {static_cast<const char*>(data_.get()) + n * (Slots() ? sizeof(Page*) : sizeof(PageRange)), Slots()};
  }
  bool empty() const { return (size_ & ~kSlotsFlag) == 0; }
  PageRange front() const { return *begin(); }
  // The number of ranges: counted, for slots.
  size_t size() const {
    if (!Slots()) return size_;
    size_t n = 0;
    for (iterator i = begin(), e = end(); i != e; ++i) ++n;
    return n;
  }
  // Where the ranges or slots lie, for fetching them ahead.
  const void* data() const { return data_.get(); }

 private:
  static constexpr uint32_t kSlotsFlag = uint32_t{1} << 31;
  bool Slots() const { return size_ & kSlotsFlag; }
  // Below the flag, as PackedSize below 32 bits.
  static uint32_t Count(size_t n) {
    if (n >= kSlotsFlag) throw std::bad_alloc();
    return static_cast<uint32_t>(n);
  }

  PackedPointer<const void> data_;
  uint32_t size_ = 0;  // of records, or of slots with kSlotsFlag
};

struct IndexItem {
  int32_t level = 0;
  PackedText text;
  PageRanges page;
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
