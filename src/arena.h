// The arena of a run. Every record of the index lives until the process
// ends, so strings, level lists, page numbers and pages are bump-allocated
// here and referred to by string_view, span and pointer. Only trivially
// destructible values may be stored: nothing is ever destroyed one by one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hanzisorter {

// Asks for 2 MB pages for the untouched memory of a large container that
// the allocator mapped (see PageBuffer for why); only advice.
void AdviseHugePages(const void* data, size_t bytes);

// Maps in the whole pages inside [data, data + bytes) for writing, in one
// call rather than a fault for each, for memory about to be filled; only
// advice.
void PopulatePages(const void* data, size_t bytes);

// Zeroed memory for the arena's chunks and for large tables. Buffers of
// 2 MB and more come straight from the system, laid out in 2 MB pages where
// it offers them (transparent huge pages): data read at random then misses
// the address translation cache far less often, and one fault maps 2 MB.
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t size);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept { *this = std::move(other); }
  PageBuffer& operator=(PageBuffer&& other) noexcept;

  std::byte* data() const { return data_; }
  size_t size() const { return size_; }
  // Gives the whole 2 MB pages of mapped memory below `end` back to the
  // system, for a buffer read once from the front: they are never read
  // again. Memory from calloc stays as it is.
  void DiscardFront(size_t end);

 private:
  void Free();

  std::byte* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // 0 for memory from calloc
  size_t discarded_ = 0;  // the front given back by DiscardFront
};

// A growable array of trivially copyable values in PageBuffer memory, for
// the large working arrays of a run.
template <class T>
class PageVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void push_back(const T& value) {
    if (size_ == capacity_) Reserve(capacity_ ? 2 * capacity_ : 1024);
    data()[size_++] = value;
  }
  // Appends n values left as they are (zero bytes in fresh memory) and
  // returns the first, for filling in place.
  T* Append(size_t n) {
    if (size_ + n > capacity_) Reserve(std::max(size_ + n, 2 * capacity_));
    T* p = data() + size_;
    size_ += n;
    return p;
  }
  // Keeps only the first n values.
  void Truncate(size_t n) {
    if (n < size_) size_ = n;
  }
  // Grows to n values, the new ones zero bytes.
  void resize_zeroed(size_t n) {
    if (n > capacity_) Reserve(n);
    if (n > size_) std::memset(static_cast<void*>(data() + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
  }
  void Reserve(size_t n) {
    if (n <= capacity_) return;
    PageBuffer next(n * sizeof(T));
    if (size_) std::memcpy(next.data(), memory_.data(), size_ * sizeof(T));
    memory_ = std::move(next);
    capacity_ = n;
  }
  // Gives back the memory of the values before `end` (see
  // PageBuffer::DiscardFront), which are not read again.
  void DiscardFront(const T* end) {
    memory_.DiscardFront(static_cast<size_t>(reinterpret_cast<const std::byte*>(end) - memory_.data()));
  }
  // Frees the memory.
  void Release() {
    memory_ = PageBuffer();
    size_ = capacity_ = 0;
  }

  T* data() const { return reinterpret_cast<T*>(memory_.data()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) const { return data()[i]; }
  T* begin() const { return data(); }
  T* end() const { return data() + size_; }

 private:
  PageBuffer memory_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// An array of trivially copyable values in blocks of PageBuffer memory,
// for arrays that grow to a size not known ahead: growing past the first
// block never copies, and old and new memory are never both held. The first
// block starts small and doubles up to a full block, so that a short array
// does not fault in a whole 2 MB page.
template <class T>
class BlockVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  void push_back(const T& value) {
    size_t in = size_ % kPerBlock;
    if (in == 0) {
      blocks_.emplace_back((blocks_.empty() ? kFirst : kPerBlock) * sizeof(T));
    } else if (in * sizeof(T) == blocks_.back().size()) {
      PageBuffer grown(std::min(2 * in, kPerBlock) * sizeof(T));
      std::memcpy(grown.data(), blocks_.back().data(), in * sizeof(T));
      blocks_.back() = std::move(grown);
    }
    reinterpret_cast<T*>(blocks_.back().data())[in] = value;
    ++size_;
  }
  T& operator[](size_t i) const { return reinterpret_cast<T*>(blocks_[i / kPerBlock].data())[i % kPerBlock]; }
  size_t size() const { return size_; }
  void Release() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kPerBlock = (size_t{2} << 20) / sizeof(T);  // 2 MB a block
  static constexpr size_t kFirst = 1024;

  std::vector<PageBuffer> blocks_;
  size_t size_ = 0;
};

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Copies the bytes; the view stays valid as long as the arena.
  std::string_view Save(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  template <class T>
  std::span<T> SaveArray(std::span<const T> values) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (values.empty()) return {};
    T* p = static_cast<T*>(Allocate(values.size_bytes(), alignof(T)));
    std::memcpy(static_cast<void*>(p), values.data(), values.size_bytes());
    return {p, values.size()};
  }

  // An array of n default-initialised values.
  template <class T>
  std::span<T> NewArray(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (n == 0) return {};
    T* p = static_cast<T*>(Allocate(n * sizeof(T), alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T;
    return {p, n};
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // Bytes handed out so far (for benchmarks and tests).
  size_t used() const { return used_; }

 private:
  // Chunks grow with the arena, so that a small run maps little memory and
  // a large one gets chunks of whole 2 MB pages.
  static constexpr size_t kFirstChunk = 64 * 1024;
  static constexpr size_t kLargeChunk = 2 * 1024 * 1024;

  void* Allocate(size_t size, size_t align) {
    size_t at = (pos_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || at + size > cap_) {
      size_t chunk = used_ < 4 * kFirstChunk ? kFirstChunk : kLargeChunk;
      used_ += size;
      // A large value gets a chunk of its own, and the current chunk stays
      // current, rather than leaving the rest of it unused.
      if (size > chunk / 4 && !chunks_.empty()) {
        chunks_.emplace(chunks_.end() - 1, size);
        return chunks_[chunks_.size() - 2].data();
      }
      chunks_.emplace_back(std::max(chunk, size));
      cap_ = chunks_.back().size();
      at = 0;
    } else {
      used_ += size;
    }
    pos_ = at + size;
    return chunks_.back().data() + at;
  }

  std::vector<PageBuffer> chunks_;
  size_t pos_ = 0;
  size_t cap_ = 0;
  size_t used_ = 0;
};

}  // namespace hanzisorter
