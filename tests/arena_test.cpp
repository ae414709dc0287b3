#include "arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hanzisorter {
namespace {

// Small values, large ones that get chunks of their own, and values across
// chunk ends all keep their bytes and their alignment.
TEST(Arena, ValuesOfEverySizeKeepTheirBytes) {
  Arena arena;
  std::vector<std::string> want;
  std::vector<std::string_view> got;
  std::vector<std::span<uint64_t>> arrays;
  for (int i = 0; i < 3000; ++i) {
    size_t size = i % 97 == 0 ? 300000 + i : static_cast<size_t>(i % 50);
    std::string s(size, static_cast<char>('a' + i % 26));
    want.push_back(s);
    got.push_back(arena.Save(s));
    std::span<uint64_t> a = arena.NewArray<uint64_t>(1 + i % 5);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(a.data()) % alignof(uint64_t), 0u);
    for (uint64_t& x : a) x = static_cast<uint64_t>(i);
    arrays.push_back(a);
  }
  for (size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << i;
    for (uint64_t x : arrays[i]) ASSERT_EQ(x, i);
  }
}

// Filling in pages ahead leaves what they hold, around and inside the
// stretch, as it was.
TEST(PopulatePages, KeepsTheBytes) {
  std::vector<uint32_t> v(300000);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = i * 3 + 1;
  PopulatePages(v.data() + 1000, 200000 * sizeof(uint32_t) + 3);
  for (uint32_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i * 3 + 1) << i;
}

TEST(PageVector, GrowsKeepingItsValues) {
  PageVector<uint32_t> v;
  for (uint32_t i = 0; i < 700000; ++i) v.push_back(i * 7);
  uint32_t* tail = v.Append(3);
  tail[0] = tail[1] = tail[2] = 1;
  v.Truncate(700001);
  ASSERT_EQ(v.size(), 700001u);
  for (uint32_t i = 0; i < 700000; ++i) ASSERT_EQ(v[i], i * 7);
  EXPECT_EQ(v[700000], 1u);
  v.resize_zeroed(700005);
  EXPECT_EQ(v[700004], 0u);
}

// Giving back the front of a buffer read from the front leaves every value
// after the point given, in the 2 MB page that holds it too.
TEST(PageVector, DiscardFrontKeepsWhatFollows) {
  PageVector<uint32_t> v;
  constexpr uint32_t kValues = 3 << 20;  // 12 MB
  uint32_t* at = v.Append(kValues);
  for (uint32_t i = 0; i < kValues; ++i) at[i] = i * 5 + 2;
  for (uint32_t from : {uint32_t{1} << 20, (uint32_t{5} << 19) + 77, kValues - 1}) {
    v.DiscardFront(v.data() + from);
    for (uint32_t i = from; i < kValues; ++i) ASSERT_EQ(v[i], i * 5 + 2) << from << " " << i;
  }
}

// Enough values for several 2 MB blocks.
TEST(BlockVector, IndexesAcrossBlocks) {
  BlockVector<uint64_t> v;
  const size_t n = 3 * (size_t{2} << 20) / sizeof(uint64_t) + 5;
  for (size_t i = 0; i < n; ++i) v.push_back(i * 3);
  ASSERT_EQ(v.size(), n);
  for (size_t i = 0; i < n; i += 997) ASSERT_EQ(v[i], i * 3);
  EXPECT_EQ(v[n - 1], (n - 1) * 3);
}

}  // namespace
}  // namespace hanzisorter
