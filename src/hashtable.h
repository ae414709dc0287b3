// A small hash table for the merge of entries and pages: open addressing
// with linear probing, each slot holding the low 32 bits of the hash beside
// the value, so that a look-up compares values mostly only when the hashes
// agree. The slot index is taken from the same bits (a table has far fewer
// than 2^32 slots), so growing needs no more of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

#include "arena.h"

namespace hanzisorter {

// A fast 64-bit hash of bytes; the merge hashes every key and text it
// reads. Up to sixteen bytes are read as two words, which between them hold
// every byte, and each word is spread by a full 64-by-64-bit multiply with a
// constant of its own (the two products are independent, so they overlap);
// longer strings fold sixteen bytes a round into the second word. The
// length is mixed in at the end. No word can cancel the other: a multiply
// by a constant loses nothing of its operand.
inline uint64_t HashBytes(std::string_view s) {
  auto fold = [](uint64_t a, uint64_t b) {  // the 128-bit product's halves, folded
    __extension__ using u128 = unsigned __int128;  // a GCC and Clang type
    u128 r = static_cast<u128>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
  };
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

// `T` is a small value that converts to false in an empty slot, where it
// is all zero bytes. The slots are zeroed system memory (see PageBuffer).
template <class T>
class HashTable {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // The value with this hash for which same(value) holds, or T{}.
  template <class Same>
  T Find(uint64_t hash, const Same& same) const {
    if (slots_.empty()) return T{};
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.value) return T{};
      if (s.tag == static_cast<uint32_t>(hash) && same(s.value)) return s.value;
    }
  }

  // The first value with this hash: what Find will most likely return.
  T Peek(uint64_t hash) const {
    if (slots_.empty()) return T{};
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.value || s.tag == static_cast<uint32_t>(hash)) return s.value;
    }
  }

  // Adds a value that is not in the table yet.
  void Insert(uint64_t hash, T value) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
    Place(static_cast<uint32_t>(hash), value);
    ++used_;
  }

  // Makes room for n values, so that the table need not grow (and copy
  // itself) before it holds them; optional. Slots are touched only where
  // values land, so room left unused costs little.
  void Reserve(size_t n) {
    size_t size = slots_.empty() ? 1024 : slots_.size();
    while ((n + 1) * 4 > size * 3) size *= 2;
    if (size > slots_.size()) Resize(size);
  }

  // Starts fetching the memory that a look-up of `hash` reads first.
  void Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  void Clear() {
    memory_ = PageBuffer();
    slots_ = {};
    used_ = 0;
  }

 private:
  // A value of 28 bytes and four-byte alignment makes a slot of 32, which
  // never spans two cache lines.
  struct Slot {
    uint32_t tag = 0;
    T value{};
  };

  void Place(uint32_t tag, T value) {
    size_t mask = slots_.size() - 1;
    size_t i = tag & mask;
    while (slots_[i].value) i = (i + 1) & mask;
    slots_[i] = {tag, value};
  }

  void Grow() { Resize(slots_.empty() ? 1024 : slots_.size() * 2); }

  void Resize(size_t n) {
    PageBuffer old = std::move(memory_);
    std::span<Slot> old_slots = slots_;
    memory_ = PageBuffer(n * sizeof(Slot));
    slots_ = {reinterpret_cast<Slot*>(memory_.data()), n};
    for (const Slot& s : old_slots)
      if (s.value) Place(s.tag, s.value);
  }

  PageBuffer memory_;
  std::span<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace hanzisorter
