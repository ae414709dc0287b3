#include "index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <span>
#include <string_view>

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

}  // namespace
}  // namespace hanzisorter
