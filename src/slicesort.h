// The comparison sort of the defining orders (entries, pages), which reach
// their values only through Len, Swap and Less.
#pragma once

#include <cstddef>

namespace hanzisorter {

// A comparison sort through Len, Swap and Less: insertion sort for short
// slices, heap sort otherwise. It needs no consistency from Less to finish
// and never leaves the slice.
template <class Slice>
void SortSlice(Slice& s) {
  size_t n = s.Len();
  if (n <= 16) {
    for (size_t i = 1; i < n; ++i)
      for (size_t j = i; j > 0 && s.Less(j, j - 1); --j) s.Swap(j, j - 1);
    return;
  }
  auto sift = [&s](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && s.Less(child, child + 1)) ++child;
      if (!s.Less(root, child)) return;
      s.Swap(root, child);
      root = child;
    }
  };
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end > 1; --end) {
    s.Swap(0, end - 1);
    sift(0, end - 1);
  }
}

}  // namespace hanzisorter
