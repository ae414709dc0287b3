#include "index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace hanzisorter {
namespace {

// The packed fields give back the pointer and size they were made from,
// whatever the pointer's upper half holds, and a std::span reads them.
TEST(PackedFields, KeepPointerAndSize) {
  static const char text[] = "代数学基础";
  PackedText t = std::string_view(text);
  EXPECT_EQ(std::string_view(t).data(), text);
  EXPECT_EQ(std::string_view(t), "代数学基础");

  PageRange ranges[3];
  PackedSpan<const PageRange> s(ranges, 3);
  std::span<const PageRange> back = s;
  EXPECT_EQ(back.data(), ranges);
  EXPECT_EQ(back.size(), 3u);
  EXPECT_EQ(&s.back(), ranges + 2);
  EXPECT_EQ(s.first(2).size(), 2u);

  auto* high = reinterpret_cast<const IndexEntryLevel*>(uintptr_t{0x7fff12345678});
  PackedSpan<const IndexEntryLevel> far(high, 0);
  EXPECT_EQ(far.data(), high);
  EXPECT_TRUE(far.empty());
}

// A size beyond 32 bits stops the run as memory that ran out, rather than
// wrap to a small list that would drop pages or entries unnoticed.
TEST(PackedFields, SizeBeyondThirtyTwoBitsIsRefused) {
  Page* one = nullptr;
  constexpr size_t kTooMany = size_t{1} << 32;
  EXPECT_THROW(PackedSpan<Page*>(&one, kTooMany), std::bad_alloc);
  EXPECT_NO_THROW(PackedSpan<Page*>(&one, kTooMany - 1));
  std::string_view huge(reinterpret_cast<const char*>(&one), kTooMany + 5);
  EXPECT_THROW(PackedText{huge}, std::bad_alloc);
}

// Ranges written as slots read back as they were; PageRange records read
// as they stand.
TEST(PageRanges, SlotsReadBackAsWritten) {
  Page pages[4];
  std::vector<PageRange> ranges = {{&pages[0], &pages[0]}, {&pages[1], &pages[2]}, {&pages[3], &pages[3]},
                                   {&pages[2], &pages[1]}};
  std::vector<Page*> slots(8);
  size_t n = 0;
  for (const PageRange& r : ranges) n += PageRanges::WriteSlots(r, slots.data() + n);
  EXPECT_EQ(n, 6u);
  auto same = [](const PageRange& a, const PageRange& b) { return a.begin == b.begin && a.end == b.end; };
  for (PageRanges kept : {PageRanges::FromSlots(slots.data(), n), PageRanges(ranges)}) {
    ASSERT_EQ(kept.size(), ranges.size());
    size_t i = 0;
    for (const PageRange& r : kept) EXPECT_TRUE(same(r, ranges[i++])) << i;
    EXPECT_EQ(i, ranges.size());
  }
  EXPECT_TRUE(PageRanges::FromSlots(slots.data(), 0).empty());
}

}  // namespace
}  // namespace hanzisorter
