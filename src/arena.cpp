/*
 * Gets zeroed memory from calloc or mmap depending on size, and passes paging hints to the kernel.
 * A buffer's mapped length records which source it came from, and so how it must be freed. The
 * results of the hints are ignored, since the memory works without them.
 */
#include "arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace hanzisorter {

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

// Rounds inwards so that neighbouring memory is untouched: a range from 1 MB to 5 MB advises 2 MB
// to 4 MB, and one holding no whole huge page advises nothing.
void AdviseHugePages(const void* data, size_t bytes) {
  auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
  auto end = (reinterpret_cast<uintptr_t>(data) + bytes) / kHugePage * kHugePage;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void PopulatePages(const void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) / kPage * kPage;
  auto end = (reinterpret_cast<uintptr_t>(data) + bytes) / kPage * kPage;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

PageBuffer::PageBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  if (size < kHugePage) {
    // Small buffers come from the allocator, which reuses freed memory.
    data_ = static_cast<std::byte*>(std::calloc(1, size));
    if (!data_) throw std::bad_alloc();
    return;
  }
  // Map enough to place a 2 MB boundary at the start, then give back what
  // lies before and after.
  size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
  size_t reserve = length + kHugePage;
  void* p = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<std::byte*>(p);
  auto at = reinterpret_cast<uintptr_t>(start);
  // The outer modulo makes skip 0 for an aligned address. For 3 MB, length is 4 MB and reserve 6
  // MB; a mapping at 5 MB loses 1 MB at each end.
  size_t skip = (kHugePage - at % kHugePage) % kHugePage;
  if (skip) ::munmap(start, skip);
  if (reserve - skip > length) ::munmap(start + skip + length, reserve - skip - length);
  start += skip;
  ::madvise(start, length, MADV_HUGEPAGE);  // only advice: without it, small pages
  data_ = start;
  mapped_ = length;
}

void PageBuffer::Free() {
  if (!data_) return;
  if (mapped_) ::munmap(data_, mapped_);
  else std::free(data_);
}

PageBuffer::~PageBuffer() { Free(); }

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    // Ownership has moved, so the source must be emptied or its destructor would free the same
    // memory again.
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  return *this;
}

}  // namespace hanzisorter
