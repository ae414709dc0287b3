// An in-place radix sort for the large sorts of a run: the entries by merge
// order and by collation, each behind a 64-bit key of their first bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace hanzisorter {

// Sorts [begin, end) by key(x), most significant byte first, swapping in
// place (American flag sort). Ranges of a few elements, and elements whose
// keys are equal, are finished by std::sort with `less`, which must agree
// with the keys where they differ. Radix passes read the elements in
// sequence, where a comparison sort of a large range would jump about.
template <class T, class Key, class Less>
void RadixSort(T* begin, T* end, const Key& key, const Less& less, int byte = 7) {
  constexpr ptrdiff_t kSmall = 64;
  for (;;) {
    if (end - begin <= kSmall || byte < 0) {
      std::sort(begin, end, less);
      return;
    }
    auto digit = [&key, byte](const T& x) { return static_cast<size_t>(key(x) >> (8 * byte) & 0xFF); };
    size_t count[256] = {};
    for (T* p = begin; p != end; ++p) ++count[digit(*p)];
    // One digit for all: on to the next byte, with nothing moved.
    if (count[digit(*begin)] == static_cast<size_t>(end - begin)) {
      --byte;
      continue;
    }
    T* next[256];
    T* stop[256];
    T* at = begin;
    for (size_t b = 0; b < 256; ++b) {
      next[b] = at;
      at += count[b];
      stop[b] = at;
    }
    for (size_t b = 0; b < 256; ++b) {
      while (next[b] != stop[b]) {
        T x = *next[b];
        size_t d = digit(x);
        while (d != b) {
          std::swap(x, *next[d]++);
          d = digit(x);
        }
        *next[b]++ = x;
      }
    }
    for (size_t b = 0; b < 256; ++b) {
      T* from = stop[b] - count[b];
      if (count[b] > 1) RadixSort(from, stop[b], key, less, byte - 1);
    }
    return;
  }
}

}  // namespace hanzisorter
