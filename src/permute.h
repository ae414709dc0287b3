// Reordering an array in place by a permutation, for the sorts of the
// entries: no second copy of them is made.
#pragma once

#include <cstdint>
#include <span>

namespace hanzisorter {

// Puts items[from[i]] at i, cycle by cycle; `from` ends as the identity.
// The items a cycle reaches lie all over memory, but its course is in
// `from`, which is small: the items a few steps ahead are fetched meanwhile.
template <class T>
void PermuteInPlace(std::span<T> items, std::span<uint32_t> from) {
  constexpr int kAhead = 8;
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    size_t ahead = start;
    for (int k = 0; k < kAhead && from[ahead] != start; ++k) {
      ahead = from[ahead];
      __builtin_prefetch(&items[ahead]);
    }
    T held = items[start];
    size_t at = start;
    for (;;) {
      size_t next = from[at];
      from[at] = static_cast<uint32_t>(at);  // in place now
      if (next == start) {
        items[at] = held;
        break;
      }
      items[at] = items[next];
      at = next;
      if (from[ahead] != start && from[ahead] != ahead) {
        ahead = from[ahead];
        __builtin_prefetch(&items[ahead]);
      }
    }
  }
}

}  // namespace hanzisorter
