/*
 * Page advice and the storage behind PageBuffer, which is either calloc memory or a
 * huge-page-aligned mapping. The constructor picks one by size, and mapped_ then tells
 * DiscardFront and Free which kind they hold.
 */
#include "arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace hanzisorter {

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

}  // namespace

void AdviseHugePages(const void* data, size_t bytes) {
  // Rounds inward, so only pages wholly inside the range are advised: 3 MB starting at 1 MB gives
  // 2 MB to 4 MB. A range holding no whole page gives end <= begin and is skipped.
  auto begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
  auto end = (reinterpret_cast<uintptr_t>(data) + bytes) / kHugePage * kHugePage;
  if (end > begin) platform::AdviseHugePages(reinterpret_cast<void*>(begin), end - begin);
}

void PopulatePages(const void* data, size_t bytes) {
  constexpr uintptr_t kPage = 4096;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) / kPage * kPage;
  auto end = (reinterpret_cast<uintptr_t>(data) + bytes) / kPage * kPage;
  if (end > begin) platform::AdvisePopulate(reinterpret_cast<void*>(begin), end - begin);
}

PageBuffer::PageBuffer(size_t size) : size_(size) {
  if (size == 0) return;
  if (size < kHugePage) {
    // Small buffers come from the allocator, which reuses freed memory.
    data_ = static_cast<std::byte*>(std::calloc(1, size));
    if (!data_) throw std::bad_alloc();
    return;
  }
  // Mapped whole 2 MB pages, starting at a 2 MB boundary.
  size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
  auto* start = static_cast<std::byte*>(platform::MapMemory(length, kHugePage));
  if (!start) throw std::bad_alloc();
  platform::AdviseHugePages(start, length);  // only advice: without it, small pages
  data_ = start;
  // The rounded length, needed again to unmap; size_ keeps the requested one.
  mapped_ = length;
}

void PageBuffer::DiscardFront(size_t end) {
  if (!mapped_) return;
  size_t whole = std::min(end, mapped_) / kHugePage * kHugePage;
  // Starts where the last call stopped: with 2 MB discarded, an end of 5 MB gives back only 2 MB
  // to 4 MB.
  if (whole > discarded_) platform::DiscardMemory(data_ + discarded_, whole - discarded_);
  discarded_ = std::max(discarded_, whole);
}

// Leaves the fields stale, so callers must overwrite them or be destroying the object.
void PageBuffer::Free() {
  if (!data_) return;
  if (mapped_) platform::UnmapMemory(data_, mapped_);
  else std::free(data_);
}

PageBuffer::~PageBuffer() { Free(); }

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    discarded_ = other.discarded_;
    // Emptied so that the source's destructor does not free the memory again.
    other.data_ = nullptr;
    other.size_ = other.mapped_ = other.discarded_ = 0;
  }
  return *this;
}

}  // namespace hanzisorter
