#include "hashtable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace hanzisorter {
namespace {

struct Value {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// Every test runs on both tag matches: the vector one of x86-64 and the
// loop of the other builds.
template <class Table>
class HashTableTest : public ::testing::Test {};
using Tables = ::testing::Types<HashTable<Value, kVectorTagMatch>, HashTable<Value, false>>;
TYPED_TEST_SUITE(HashTableTest, Tables);

uint64_t Hash(uint64_t home, uint64_t low, uint8_t top) { return home | low << 10 | static_cast<uint64_t>(top) << 56; }

// Values that all start at the same slot near the table's end, with one tag
// (top bytes 0 and 1 give the same one), fill several groups and wrap
// around to the start; each is found, values that share a hash are told
// apart by `same`, and look-ups of absent values end.
TYPED_TEST(HashTableTest, CollidingValuesWrapAroundTheEnd) {
  TypeParam table;
  table.Reserve(100);  // 1024 slots: no growth below
  std::vector<uint64_t> hashes;
  for (uint32_t i = 1; i <= 60; ++i) {
    uint64_t h = Hash(1020, i % 40, static_cast<uint8_t>(i % 2));
    hashes.push_back(h);
    table.Insert(h, Value{i});
  }
  for (uint32_t i = 1; i <= 60; ++i) {
    uint64_t h = hashes[i - 1];
    EXPECT_EQ(table.Find(h, [&](Value v) { return v.id == i; }).id, i);
  }
  // The first value with a hash is what Peek names.
  EXPECT_EQ(table.Peek(Hash(1020, 5, 1)).id, 5u);
  EXPECT_FALSE(table.Peek(Hash(1020, 99, 1)));
  EXPECT_FALSE(table.Find(Hash(1020, 5, 1), [](Value) { return false; }));
  EXPECT_FALSE(table.Find(Hash(1020, 99, 0), [](Value) { return true; }));
  // A value whose own slot lies inside the run of others is found too.
  table.Insert(Hash(3, 7, 9), Value{1000});
  EXPECT_EQ(table.Find(Hash(3, 7, 9), [](Value v) { return v.id == 1000; }).id, 1000u);
  EXPECT_FALSE(table.Find(Hash(4, 7, 9), [](Value) { return true; }));
}

// Growing keeps every value findable under its hash.
TYPED_TEST(HashTableTest, GrowingKeepsEveryValue) {
  TypeParam table;
  std::vector<uint64_t> hashes;
  uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (uint32_t i = 1; i <= 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    // Every fourth value shares its slot and tag with the one before.
    uint64_t h = i % 4 == 0 ? (hashes.back() & 0xff000000000003ffULL) | x << 12 >> 34 << 10 : x;
    hashes.push_back(h);
    table.Insert(h, Value{i});
  }
  for (uint32_t i = 1; i <= 20000; ++i)
    ASSERT_EQ(table.Find(hashes[i - 1], [&](Value v) { return v.id == i; }).id, i) << i;
  table.Clear();
  EXPECT_FALSE(table.Find(hashes[0], [](Value) { return true; }));
}

// The two tag matches agree on every group: tags drawn from a few values,
// so that most groups match several times, and empty tags among them.
TEST(MatchTags, LoopAgreesWithVector) {
  std::mt19937 rng(16);
  uint8_t tags[16];
  for (int round = 0; round < 20000; ++round) {
    int spread = 1 + round % 5;
    for (uint8_t& t : tags) t = static_cast<uint8_t>(rng() % spread);
    uint8_t t = static_cast<uint8_t>(rng() % spread);
    uint32_t want = 0;
    for (int k = 0; k < 16; ++k) want |= static_cast<uint32_t>(tags[k] == t) << k;
    ASSERT_EQ(MatchTags<false>(tags, t), want) << round;
    ASSERT_EQ(MatchTags<kVectorTagMatch>(tags, t), want) << round;
  }
}

}  // namespace
}  // namespace hanzisorter
