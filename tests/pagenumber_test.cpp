/*
 * Checks how page tokens are read into numbers and how numbers are written back as text. Tables
 * pass tokens through scanPage, which cuts them at the compositor and gives a format and a value
 * for each piece. Further tables pass a format and a value to Format and its relatives. The last
 * test joins both directions, since a scanned page must print in canonical form.
 */
#include "pagenumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hanzisorter {
namespace {

// "format:num" for each component, joined by spaces; "ERR" on failure.
std::string Dump(std::string_view token, std::string_view compositor = "-") {
  std::vector<PageNumber> nums;
  const Error* err = scanPage(token, compositor, &nums);
  if (err) {
    EXPECT_EQ(err, ScanSyntaxError) << token;
    EXPECT_TRUE(nums.empty()) << token;
    // An empty token with an empty compositor scans without error to an empty list and dumps as
    // "", so a failure needs a text of its own.
    return "ERR";
  }
  std::string s;
  for (const PageNumber& n : nums) {
    if (!s.empty()) s += ' ';
    // The format shows as its enum value: 1 is arabic, 2 and 3 are lower and upper roman, 4 and 5
    // lower and upper letters.
    s += std::to_string(n.format) + ":" + std::to_string(n.num);
  }
  return s;
}

// The roman values follow one rule: a letter smaller than the one after it is subtracted, any
// other is added. So iix is 1 - 1 + 10 = 10 and vx is -5 + 10 = 5. Arabic values end at the
// int64_t maximum; one more is a syntax error, not a wrapped value.
TEST(ScanPage, Table) {
  struct Case {
    std::string_view token, compositor, want;
  } cases[] = {
      {"12", "-", "1:12"},
      {"007", "-", "1:7"},
      {"0", "-", "1:0"},
      {"3-12", "-", "1:3 1:12"},
      {"A-4", "-", "5:1 1:4"},
      {"IV-2", "-", "3:4 1:2"},
      {"xiv", "-", "2:14"},
      {"b", "-", "4:2"},
      {"c", "-", "2:100"},
      {"999999999999999999", "-", "1:999999999999999999"},
      {"1000000000000000000", "-", "1:1000000000000000000"},
      {"9223372036854775807", "-", "1:9223372036854775807"},
      {"9223372036854775808", "-", "ERR"},
      // Roman numerals without a well-formedness check.
      {"mcmxciv", "-", "2:1994"},
      {"iiii", "-", "2:4"},
      {"vx", "-", "2:5"},
      {"iix", "-", "2:10"},
      {"ic", "-", "2:99"},
      {"il", "-", "2:49"},
      {"XL", "-", "3:40"},
      // The seven roman letters are never letter pages.
      {"i", "-", "2:1"},
      {"v", "-", "2:5"},
      {"x", "-", "2:10"},
      {"l", "-", "2:50"},
      {"d", "-", "2:500"},
      {"m", "-", "2:1000"},
      {"I", "-", "3:1"},
      {"M", "-", "3:1000"},
      {"e", "-", "4:5"},
      {"E", "-", "5:5"},
      {"z", "-", "4:26"},
      {"a", "-", "4:1"},
      {"Z", "-", "5:26"},
      // Failures.
      {"", "-", "ERR"},
      {"ab", "-", "ERR"},
      {"12a", "-", "ERR"},
      {" 12", "-", "ERR"},
      {"+1", "-", "ERR"},
      {"3--4", "-", "ERR"},
      {"-3", "-", "ERR"},
      {"3-", "-", "ERR"},
      {"ia", "-", "ERR"},
      {"xiva", "-", "ERR"},
      {"iV", "-", "ERR"},
      {"１２", "-", "ERR"},   // full-width digits are decimal digits, but not ASCII
      {"1２", "-", "ERR"},
      {"٣", "-", "ERR"},
      {"é", "-", "ERR"},
      {"3-x-B", "-", "1:3 2:10 5:2"},
      // Multi-character and empty compositors.
      {"3--4", "--", "1:3 1:4"},
      {"3-4", "--", "ERR"},
      {"12", "", "1:1 1:2"},
      {"", "", ""},
      {"1a", "", "1:1 4:1"},
      {"1·2", "·", "1:1 1:2"},
      // A compositor of digits splits a number.
      {"102", "0", "1:1 1:2"},
      {"3003", "00", "1:3 1:3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(c.token, c.compositor), c.want) << "'" << c.token << "' with '" << c.compositor << "'";
  }
}

TEST(ScanPage, FailureLeavesEarlierNumbersAlone) {
  std::vector<PageNumber> nums = {{NUM_ARABIC, 9}};
  // 1 and 2 scan well before x1 fails, so this catches a scanPage that appends pieces as it goes
  // or clears the vector on failure.
  EXPECT_EQ(scanPage("1-2-x1", "-", &nums), ScanSyntaxError);
  ASSERT_EQ(nums.size(), 1u);
  EXPECT_EQ(nums[0].num, 9);
}

TEST(ScanNumber, PerFormatScannersCheckTheWholePiece) {
  PageNumber n;
  EXPECT_EQ(scanAlphLower("B", &n), ScanSyntaxError);
  EXPECT_EQ(scanAlphUpper("b", &n), ScanSyntaxError);
  EXPECT_EQ(scanRomanUpper("xiv", &n), ScanSyntaxError);
  EXPECT_EQ(scanArabic("-5", &n), ScanSyntaxError);
  ASSERT_EQ(scanRomanLower("xiv", &n), nullptr);
  EXPECT_EQ(n.format, NUM_ROMAN_LOWER);
  EXPECT_EQ(n.num, 14);
  EXPECT_EQ(romanLowerValue['d'], 500);
  // The value tables are indexed by character and hold 0 for a letter of the other case.
  EXPECT_EQ(romanUpperValue['d'], 0);
}

// Letters count from 1, so the character is 'a' + num - 1: 27 gives 97 + 26 = 123, which is '{'.
// Roman text has no letter above m, so 4000 repeats it, and zero or less gives an empty string.
TEST(Format, Table) {
  struct Case {
    NumFormat format;
    int64_t num;
    std::string_view want;
  } cases[] = {
      {NUM_UNKNOWN, 3, "?"},
      {NUM_ARABIC, 7, "7"},
      {NUM_ARABIC, 0, "0"},
      {NUM_ARABIC, -42, "-42"},
      {NUM_ARABIC, INT64_MAX, "9223372036854775807"},
      {NUM_ARABIC, INT64_MIN, "-9223372036854775808"},
      {NUM_ROMAN_LOWER, 1994, "mcmxciv"},
      {NUM_ROMAN_UPPER, 1994, "MCMXCIV"},
      {NUM_ROMAN_LOWER, 4, "iv"},
      {NUM_ROMAN_LOWER, 4000, "mmmm"},
      {NUM_ROMAN_LOWER, 3888, "mmmdccclxxxviii"},
      {NUM_ROMAN_UPPER, 888, "DCCCLXXXVIII"},
      {NUM_ROMAN_LOWER, 0, ""},
      {NUM_ROMAN_UPPER, -5, ""},
      {NUM_ALPH_LOWER, 1, "a"},
      {NUM_ALPH_LOWER, 26, "z"},
      {NUM_ALPH_UPPER, 1, "A"},
      {NUM_ALPH_UPPER, 26, "Z"},
      // Past the letters: the character that far from 'a' or 'A'.
      {NUM_ALPH_LOWER, 27, "{"},
      {NUM_ALPH_UPPER, 0, "@"},
      {NUM_ALPH_LOWER, 0x4E00 - 'a' + 1, "一"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.format, c.num), c.want) << c.format << " " << c.num;
    EXPECT_EQ(String(PageNumber{c.format, c.num}), c.want);
    // The bound may be too large but not too small. It counts bytes, so the last case needs 3 for
    // one UTF-8 character.
    EXPECT_LE(c.want.size(), FormatSizeBound(c.format, c.num)) << c.format << " " << c.num;
  }
  EXPECT_EQ(romanNumString(1994, true), "MCMXCIV");
}

TEST(Format, ArabicAtEveryLength) {
  // Each power of ten and the number before it, past the word-sized ones.
  std::vector<int64_t> nums = {0, 1, 5, 100000000, 123456789, -1, -100, INT64_MIN};
  for (int64_t p = 10; p <= 1000000000; p *= 10) {
    nums.push_back(p - 1);
    nums.push_back(p);
    nums.push_back(p + p / 2 + 7);
  }
  for (int64_t n : nums) {
    char buf[kMaxArabicSize + 8];
    // The filler is no digit, so an end pointer set too far shows up as trailing x's.
    std::memset(buf, 'x', sizeof buf);
    char* end = ArabicTo(buf, n);
    EXPECT_EQ(std::string(buf, end), std::to_string(n));
    EXPECT_EQ(Format(NUM_ARABIC, n), std::to_string(n));
  }
}

TEST(Format, UnknownFormatIsInternalError) {
  // 6 is one past the last format. Format must end the process with status 1 and this message on
  // stderr, so gtest runs it in a child process.
  EXPECT_EXIT(Format(static_cast<NumFormat>(6), 1), testing::ExitedWithCode(1), "数字格式错误");
}

TEST(PageString, ReadBackCanonically) {
  struct Case {
    std::string_view token, compositor, want;
  } cases[] = {
      {"2-5", "-", "2-5"},
      {"007", "-", "7"},
      {"iiii", "-", "iv"},
      {"A-iv-012", "-", "A-iv-12"},
      {"3--4", "--", "3--4"},
      {"12", "", "12"},
  };
  for (const Case& c : cases) {
    std::vector<PageNumber> nums;
    ASSERT_EQ(scanPage(c.token, c.compositor, &nums), nullptr) << c.token;
    Page page{nums, c.compositor, "", PAGE_NORMAL};
    // Values survive the round trip, spelling does not: iiii is read as 4 and written as iv.
    EXPECT_EQ(String(page), c.want);
  }
  // A placeholder page has no components.
  EXPECT_EQ(String(Page{{}, "-", "emph", PAGE_UNKNOWN}), "");
}

}  // namespace
}  // namespace hanzisorter
