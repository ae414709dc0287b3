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

namespace hanzisorter {

// A fast 64-bit hash of bytes; the merge hashes every key and text it
// reads. Up to sixteen bytes are read as two words, which between them hold
// every byte, and each word is spread by a full 64-by-64-bit multiply with a
// constant of its own (the two products are independent, so they overlap);
// longer strings fold sixteen bytes a round into the second word. The
// length is mixed in at the end. No word can cancel the other: a multiply
// by a constant loses nothing of its operand.
// The full 128-bit product of a and b, its halves folded into one word.
inline uint64_t FoldMultiply(uint64_t a, uint64_t b) {
  __extension__ using u128 = unsigned __int128;  // a GCC and Clang type
  u128 r = static_cast<u128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

inline uint64_t HashBytes(std::string_view s) {
  const auto& fold = FoldMultiply;
  auto load8 = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  auto load4 = [](const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return static_cast<uint64_t>(w);
  };
  const char* p = s.data();
  size_t n = s.size();
  uint64_t a = 0, b = 0;
  if (n >= 8 && n <= 16) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4 && n < 8) {
    a = load4(p);
    b = load4(p + n - 4);
  } else if (n > 0 && n < 4) {
    auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    a = byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1);
  } else if (n > 16) {
    uint64_t h = 0x2d358dccaa6c78a5ULL;
    for (size_t i = 0; i + 16 < n; i += 16) h = fold(load8(p + i) ^ 0xa0761d6478bd642fULL, load8(p + i + 8) ^ h);
    a = load8(p + n - 16);
    b = load8(p + n - 8) ^ h;
  }
  uint64_t h = fold(a ^ 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL) ^ fold(b ^ 0x589965cc75374cc3ULL, 0x1d8e4e27c47d124fULL);
  return fold(h ^ (n * 0x9e3779b97f4a7c15ULL), 0xd6e8feb86659fd93ULL);
}

// Whether n bytes at a and b are equal; inline for the short texts that
// the merge mostly compares.
inline bool EqualBytes(const char* a, const char* b, size_t n) {
  if (n > 32) return std::memcmp(a, b, n) == 0;
  auto word = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8)
      if (word(a + i) != word(b + i)) return false;
    return word(a + n - 8) == word(b + n - 8);
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether two views hold the same bytes; views of one copy are equal at
// once. An empty view may have no storage at all, and memcmp takes no null.
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || a.empty() || EqualBytes(a.data(), b.data(), a.size()));
}

// Mixes a value into a running hash.
inline uint64_t HashCombine(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

// `T` is a small value that converts to false when it is T{}. Beside the
// slots lies a dense array of one-byte tags, each the top byte of its
// slot's hash (0: an empty slot), compared sixteen at a time: a look-up
// that misses reads only tags, and one that hits reads tags and mostly one
// slot. Probing is linear from the slot the hash's low bits name, and
// nothing is ever removed, so a value lies before the first empty slot of
// its probe. The memory is zeroed system memory (see PageBuffer).
template <class T>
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
    if (slots_.empty()) return T{};
    size_t mask = slots_.size() - 1;
    uint8_t tag = Tag(hash);
    for (size_t i = hash & mask;; i = (i + kGroup) & mask) {
      uint32_t empty = Match(i, 0);
      for (uint32_t m = Match(i, tag) & BeforeFirst(empty); m; m &= m - 1) {
        const Slot& s = slots_[(i + __builtin_ctz(m)) & mask];
        if (s.hash == static_cast<uint32_t>(hash)) return s.value;
      }
      if (empty) return T{};
    }
  }

  // Adds a value that is not in the table yet.
  void Insert(uint64_t hash, T value) { Add(hash) = value; }

  // Adds a slot for a value that is not in the table yet and returns the
  // value, T{}, to be filled in place: a value made elsewhere and copied
  // would mostly be loaded back before its stores are done.
  T& Add(uint64_t hash) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    ++used_;
    return Place(Tag(hash), static_cast<uint32_t>(hash));
  }

  // Makes room for n values, so that the table need not grow (and copy
  // itself) before it holds them; optional. Slots are touched only where
  // values land, so room left unused costs little.
  void Reserve(size_t n) {
    size_t size = slots_.empty() ? 1024 : slots_.size();
    while ((n + 1) * 4 > size * 3) size *= 2;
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
  static constexpr size_t kGroup = 16;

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
  uint32_t Match(size_t i, uint8_t t) const {
#if defined(__SSE2__)
    __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tags_ + i));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(static_cast<char>(t)))));
#else
    uint32_t bits = 0;
    for (size_t k = 0; k < kGroup; ++k) bits |= static_cast<uint32_t>(tags_[i + k] == t) << k;
    return bits;
#endif
  }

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
