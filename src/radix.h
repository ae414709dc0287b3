// An in-place radix sort for the large sorts of a run: the entries by merge
// order and by collation, each behind a 64-bit key of their first bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace hanzisorter {

// Orders [begin, end) by key(x), most significant byte first, swapping in
// place (American flag sort), and hands on each range it does not finish
// itself to finish(from, to, tied): a range of a few elements (tied false),
// or one whose keys are all equal (tied true). Elements alone in their
// range are done. Radix passes read the elements in sequence, where a
// comparison sort of a large range would jump about.
template <class T, class Key, class Finish>
void RadixSortRanges(T* begin, T* end, const Key& key, const Finish& finish, int byte = 7) {
  static_assert(std::is_same_v<std::invoke_result_t<const Key&, const T&>, uint64_t>,
                "the key is a 64-bit number, its first byte the highest");
  constexpr ptrdiff_t kSmall = 64;
  for (;;) {
    if (end - begin <= kSmall) {
      finish(begin, end, false);
      return;
    }
    if (byte < 0) {
      finish(begin, end, true);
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
    // In rounds: every element in the unsettled part of each bucket is
    // swapped to the next free place of its own, where it is settled. The
    // swaps of a round do not wait on one another, so their cache misses
    // overlap, where following each cycle of swaps to its end would take
    // them one after another. Each swap settles an element; the elements
    // swapped in are seen in the next round.
    for (bool unsettled = true; unsettled;) {
      unsettled = false;
      for (size_t b = 0; b < 256; ++b) {
        T* end_b = stop[b];
        for (T* p = next[b]; p < end_b; ++p) std::swap(*p, *next[digit(*p)]++);
        unsettled = unsettled || next[b] != stop[b];
      }
    }
    for (size_t b = 0; b < 256; ++b) {
      T* from = stop[b] - count[b];
      if (count[b] > 1) RadixSortRanges(from, stop[b], key, finish, byte - 1);
    }
    return;
  }
}

// Sorts [begin, end) by key(x); small ranges, and elements whose keys are
// equal, are finished by std::sort with `less`, which must agree with the
// keys where they differ.
template <class T, class Key, class Less>
void RadixSort(T* begin, T* end, const Key& key, const Less& less) {
  RadixSortRanges(begin, end, key, [&less](T* from, T* to, bool) { std::sort(from, to, less); });
}

}  // namespace hanzisorter
