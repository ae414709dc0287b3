#include "arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace hanzisorter {

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

PageBuffer::PageBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  // Map enough to place a 2 MB boundary at the start, then give back what
  // lies before and after.
  bool huge = size >= kHugePage;
  size_t length = huge ? (size + kHugePage - 1) / kHugePage * kHugePage : size;
  size_t reserve = huge ? length + kHugePage : length;
  // Small buffers are filled in at once, which costs less than a fault for
  // each page on first touch.
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (huge ? 0 : MAP_POPULATE);
  void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(p);
  if (huge) {
    auto at = reinterpret_cast<uintptr_t>(start);
    size_t skip = (kHugePage - at % kHugePage) % kHugePage;
    if (skip) ::munmap(start, skip);
    if (reserve - skip > length) ::munmap(start + skip + length, reserve - skip - length);
    start += skip;
    ::madvise(start, length, MADV_HUGEPAGE);  // only advice: without it, small pages
  }
  data_ = start;
  mapped_ = length;
}

PageBuffer::~PageBuffer() {
  if (data_) ::munmap(data_, mapped_);
}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(data_, mapped_);
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  return *this;
}

}  // namespace hanzisorter
