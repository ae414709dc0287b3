// Byte helpers shared by the merge, the sorter and the page sorter: a
// fast hash of bytes and equality of short texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace hanzisorter
