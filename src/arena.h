// The arena of a run. Every record of the index lives until the process
// ends, so strings, level lists, page numbers and pages are bump-allocated
// here and referred to by string_view, span and pointer. Only trivially
// destructible values may be stored: nothing is ever destroyed one by one.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hanzisorter {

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

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T{std::forward<Args>(args)...};
  }

  // Bytes handed out so far (for benchmarks and tests).
  size_t used() const { return used_; }

 private:
  static constexpr size_t kChunk = 256 * 1024;

  void* Allocate(size_t size, size_t align) {
    size_t at = (pos_ + align - 1) & ~(align - 1);
    if (chunks_.empty() || at + size > cap_) {
      cap_ = size > kChunk / 4 ? size : kChunk;
      chunks_.push_back(std::make_unique<std::byte[]>(cap_));
      at = 0;
    }
    pos_ = at + size;
    used_ += size;
    return chunks_.back().get() + at;
  }

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  size_t pos_ = 0;
  size_t cap_ = 0;
  size_t used_ = 0;
};

}  // namespace hanzisorter
