// A small hash table for the merge of entries and pages: open addressing
// with linear probing, each slot holding the low 32 bits of the hash beside
// the value and a one-byte tag of it in a dense array of its own, so that a
// look-up compares values mostly only when the hashes agree. The slot index
// is taken from the low bits (a table has far fewer than 2^32 slots), so
// growing needs no more of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arena.h"
#include "bytes.h"

namespace hanzisorter {

// Mixes a value into a running hash.
inline uint64_t HashCombine(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

// Whether the tag groups are compared with vector instructions, which the
// x86-64 build always has; the loop of the other builds is compiled
// everywhere, so that tests compare the two.
#if defined(__SSE2__)
inline constexpr bool kVectorTagMatch = true;
#else
inline constexpr bool kVectorTagMatch = false;
#endif

// A bit for each of the sixteen tags from `tags` on that equals t.
template <bool kVector = kVectorTagMatch>
inline uint32_t MatchTags(const uint8_t* tags, uint8_t t) {
#if defined(__SSE2__)
  if constexpr (kVector) {
    __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(t)))));
  }
#else
  static_assert(!kVector, "vector tag match without SSE2");
#endif
  uint32_t bits = 0;
  for (size_t k = 0; k < 16; ++k) bits |= static_cast<uint32_t>(tags[k] == t) << k;
  return bits;
}

// `T` is a small value that converts to false when it is T{}. Beside the
// slots lies a dense array of one-byte tags, each the top byte of its
// slot's hash (0: an empty slot), compared sixteen at a time: a look-up
// that misses reads only tags, and one that hits reads tags and mostly one
// slot. Probing is linear from the slot the hash's low bits name, and
// nothing is ever removed, so a value lies before the first empty slot of
// its probe. The memory is zeroed system memory (see PageBuffer).
// `kVector` chooses the tag match (MatchTags).
template <class T, bool kVector = kVectorTagMatch>
class HashTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // The value with this hash for which same(value) holds, or T{}.
  template <class Same>
  T Find(uint64_t hash, const Same& same) const {
    if (slots_.empty()) return T{};
    size_t mask = slots_.size() - 1;
    uint8_t tag = Tag(hash);
    for (size_t i = hash & mask;; i = (i + kGroup) & mask) {
      uint32_t empty = Match(i, 0);
      for (uint32_t m = Match(i, tag) & BeforeFirst(empty); m; m &= m - 1) {
        const Slot& s = slots_[(i + __builtin_ctz(m)) & mask];
        if (s.hash == static_cast<uint32_t>(hash) && same(s.value)) return s.value;
      }
      if (empty) return T{};
    }
  }

  // The first value with this hash: what Find will most likely return.
  T Peek(uint64_t hash) const {
    return Find(hash, [](const T&) { return true; });
  }

  // Adds a value that is not in the table yet.
  void Insert(uint64_t hash, T value) { Add(hash) = value; }

  // Adds a slot for a value that is not in the table yet and returns the
  // value, T{}, to be filled in place: a value made elsewhere and copied
  // would mostly be loaded back before its stores are done.
  T& Add(uint64_t hash) {
    // Grown at seven eighths full: a look-up compares sixteen tags at a
    // time, so a full table costs few more probes, and the slots of a large
    // index are its largest array while it is read.
    if ((used_ + 1) * 8 > slots_.size() * 7) Grow();
    ++used_;
    return Place(Tag(hash), static_cast<uint32_t>(hash));
  }

  // Makes room for n values, so that the table need not grow (and copy
  // itself) before it holds them; optional. Slots are touched only where
  // values land, so room left unused costs little.
  void Reserve(size_t n) {
    size_t size = slots_.empty() ? 1024 : slots_.size();
    while ((n + 1) * 8 > size * 7) size *= 2;
    if (size > slots_.size()) Resize(size);
  }

  // Starts fetching the memory that a look-up of `hash` reads first: the
  // tags, and the slot where the value most likely lies.
  void Prefetch(uint64_t hash) const {
    if (slots_.empty()) return;
    size_t i = hash & (slots_.size() - 1);
    __builtin_prefetch(tags_ + i);
    __builtin_prefetch(&slots_[i]);
  }

  void Clear() {
    memory_ = PageBuffer();
    tag_memory_ = PageBuffer();
    slots_ = {};
    tags_ = nullptr;
    used_ = 0;
  }

 private:
  static constexpr size_t kGroup = 16;  // the tags MatchTags compares

  // The slot keeps the hash's low half, which names its first slot in a
  // table of any size, and tells most values with the same tag apart. A
  // value of 28 bytes and four-byte alignment makes a slot of 32, which
  // never spans two cache lines.
  struct Slot {
    uint32_t hash = 0;
    T value{};
  };

  static uint8_t Tag(uint64_t hash) {
    auto t = static_cast<uint8_t>(hash >> 56);
    return t ? t : 1;
  }

  // A bit for each of the sixteen tags from slot i on that equals t. The
  // tags of the first slots are repeated past the last, so that the
  // sixteen are one load.
  uint32_t Match(size_t i, uint8_t t) const { return MatchTags<kVector>(tags_ + i, t); }

  // The bits below the lowest one of `empty`; all of them when it has none.
  static uint32_t BeforeFirst(uint32_t empty) { return (empty & (0u - empty)) - 1; }

  // Takes the first empty slot of the hash's probe; returns its value.
  T& Place(uint8_t tag, uint32_t hash) {
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    uint32_t empty;
    while (!(empty = Match(i, 0))) i = (i + kGroup) & mask;
    i = (i + __builtin_ctz(empty)) & mask;
    tags_[i] = tag;
    if (i < kGroup) tags_[slots_.size() + i] = tag;
    slots_[i].hash = hash;
    return slots_[i].value;
  }

  void Grow() { Resize(slots_.empty() ? 1024 : slots_.size() * 2); }

  void Resize(size_t n) {
    PageBuffer old = std::move(memory_);
    PageBuffer old_tag_memory = std::move(tag_memory_);
    std::span<Slot> old_slots = slots_;
    const uint8_t* old_tags = tags_;
    memory_ = PageBuffer(n * sizeof(Slot));
    tag_memory_ = PageBuffer(n + kGroup);
    slots_ = {reinterpret_cast<Slot*>(memory_.data()), n};
    tags_ = reinterpret_cast<uint8_t*>(tag_memory_.data());
    for (size_t i = 0; i < old_slots.size(); ++i)
      if (old_tags[i]) Place(old_tags[i], old_slots[i].hash) = old_slots[i].value;
  }

  PageBuffer memory_;
  PageBuffer tag_memory_;
  std::span<Slot> slots_;
  uint8_t* tags_ = nullptr;
  size_t used_ = 0;
};

}  // namespace hanzisorter
