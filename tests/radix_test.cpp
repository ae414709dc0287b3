/*
 * Checks RadixSort and PermuteInPlace against slower, obvious reference results: std::stable_sort
 * for the first, a copy built index by index for the second. Both random generators have fixed
 * seeds, so a failure comes back with the same data.
 */
#include "radix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "permute.h"

namespace hanzisorter {
namespace {

struct Item {
  uint64_t key;
  uint32_t tie;  // decides between equal keys
  uint32_t id;
};

bool Less(const Item& a, const Item& b) { return a.key != b.key ? a.key < b.key : a.tie < b.tie; }

// Keys with long common prefixes, few distinct bytes and many ties: the
// order is std::sort's whatever the size of the range.
TEST(RadixSort, SameOrderAsStdSort) {
  std::mt19937_64 rng(7);
  for (size_t n : {0, 1, 2, 63, 64, 65, 1000, 100000}) {
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
      // At most 4 * 300 = 1200 distinct keys come from this line, so at n = 100000 ties are
      // certain and Less has to settle them.
      uint64_t key = 0x0500E4B800000000ULL | (rng() % 4) << 24 | (rng() % 300);
      if (i % 3 == 0) key = rng();
      items[i] = {key, static_cast<uint32_t>(rng() % 5), static_cast<uint32_t>(i)};
    }
    std::vector<Item> want = items;
    std::stable_sort(want.begin(), want.end(), Less);
    RadixSort(
        items.data(), items.data() + n, [](const Item& x) { return x.key; }, Less);
    for (size_t i = 0; i < n; ++i) {
      // id is not compared: items equal in key and tie may end in either order.
      ASSERT_EQ(items[i].key, want[i].key) << n << " at " << i;
      ASSERT_EQ(items[i].tie, want[i].tie) << n << " at " << i;
    }
  }
}

TEST(PermuteInPlace, PutsEachItemWhereTheOrderSays) {
  std::mt19937 rng(3);
  for (size_t n : {0, 1, 2, 10, 5000}) {
    std::vector<uint32_t> from(n);
    for (size_t i = 0; i < n; ++i) from[i] = static_cast<uint32_t>(i);
    std::shuffle(from.begin(), from.end(), rng);
    std::vector<int> items(n), want(n);
    for (size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i) * 10;
    // from = {2, 0, 1} turns {0, 10, 20} into {20, 0, 10}.
    for (size_t i = 0; i < n; ++i) want[i] = items[from[i]];
    PermuteInPlace<int>(items, from);
    EXPECT_EQ(items, want) << n;
  }
}

}  // namespace
}  // namespace hanzisorter
