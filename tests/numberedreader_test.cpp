/*
 * Checks how NumberdReader turns bytes into characters, counts lines, puts one character back and
 * skips lines. StringReader supplies text in pieces of a chosen size, and FailingReader supplies
 * text and then an error. ReadRune reports success as null, and the end of the data or a source
 * error as a pointer, which the tests compare by address.
 */
#include "numberedreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "utf8.h"

namespace hanzisorter {
namespace {

// Reads every character; checks that the sizes add up to the input.
std::u32string ReadAll(NumberdReader& r, size_t input_size) {
  std::u32string out;
  size_t total = 0;
  rune c;
  size_t n;
  const Error* err;
  while ((err = r.ReadRune(&c, &n)) == nullptr) {
    out.push_back(static_cast<char32_t>(c));
    total += n;
  }
  EXPECT_EQ(err, EndOfData);
  // Malformed bytes have sizes too, so the sum matches for broken input as well.
  EXPECT_EQ(total, input_size);
  return out;
}

TEST(NumberdReader, DecodesWhateverTheReadSizes) {
  // In blocks of 4096 bytes, 中 lies at offsets 4095 to 4097 and is split across two blocks. The
  // four-byte character starts at 4095 + 3 + 4094 = 8192, exactly on a block boundary.
  std::string long_text = std::string(4095, 'a') + "中" + std::string(4094, 'b') + "\xF0\x9F\x98\x80" + "é";
  const std::string inputs[] = {
      "plain ascii\n",
      "数学!代数 é \xF0\x9F\x98\x80",
      std::string("nul\0byte", 8),
      "bad \xFF byte, lone \x80, cut \xE4\xB8 short, overlong \xC0\xAF, surrogate \xED\xA0\x80",
      "ends in a cut character \xE4\xB8",
      long_text,
  };
  for (const std::string& in : inputs) {
    for (size_t max_read : {size_t{1}, size_t{2}, size_t{4096}, SIZE_MAX}) {
      StringReader src(in, max_read);
      NumberdReader r = NewNumberdReader(src);
      // DecodeAll sees the whole text at once and so gives the result that no split may change.
      EXPECT_EQ(ReadAll(r, in.size()), DecodeAll(in)) << in.substr(0, 40) << " by " << max_read;
    }
  }
}

TEST(NumberdReader, CountsLinesAndTakesThemBackOnUnread) {
  StringReader src("a\n\nb");
  NumberdReader r = NewNumberdReader(src);
  rune c;
  size_t n;
  EXPECT_EQ(r.Line(), 1);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);  // a
  EXPECT_EQ(r.UnreadRune(), nullptr);
  EXPECT_NE(r.UnreadRune(), nullptr) << "only one character can be put back";
  EXPECT_EQ(r.Line(), 1);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, 'a');
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);  // first line feed
  // The count rises when the line feed itself is read, not with the first character after it.
  EXPECT_EQ(r.Line(), 2);
  ASSERT_EQ(r.UnreadRune(), nullptr);
  EXPECT_EQ(r.Line(), 1);
  // A failed put-back changes nothing.
  EXPECT_NE(r.UnreadRune(), nullptr);
  EXPECT_EQ(r.Line(), 1);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, '\n');
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(r.Line(), 3);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, 'b');
  EXPECT_EQ(r.ReadRune(&c, &n), EndOfData);
  // The failed read also gives up the chance to put back the 'b' read before it.
  EXPECT_NE(r.UnreadRune(), nullptr) << "the end of the data is no character";
  EXPECT_EQ(r.Line(), 3);
}

TEST(NumberdReader, UnreadPutsBackAWholeCharacter) {
  // With one byte per read, 中 has to be put together from three reads.
  StringReader src("中x", 1);
  NumberdReader r = NewNumberdReader(src);
  rune c;
  size_t n;
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(r.UnreadRune(), nullptr);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, 0x4E2D);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, 'x');
}

TEST(NumberdReader, SkipLine) {
  // A line longer than the buffer is discarded whole.
  std::string text = "ab" + std::string(10000, 'x') + "\ncd\nlast";
  StringReader src(text);
  NumberdReader r = NewNumberdReader(src);
  rune c;
  size_t n;
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(r.SkipLine(), nullptr);
  EXPECT_EQ(r.Line(), 2);
  // The skip forgets the last character, so nothing can be put back from a line that is gone.
  EXPECT_NE(r.UnreadRune(), nullptr);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(r.SkipLine(), nullptr);
  EXPECT_EQ(r.Line(), 3);
  // The last line has no line feed: the skip meets the end.
  EXPECT_EQ(r.SkipLine(), EndOfData);
  // Meeting the end counts like a line feed here, so the number goes from 3 to 4.
  EXPECT_EQ(r.Line(), 4);
  EXPECT_EQ(r.ReadRune(&c, &n), EndOfData);
}

// Yields its text, then fails.
class FailingReader : public ByteReader {
 public:
  explicit FailingReader(std::string text) : text_(std::move(text)) {}
  const Error* Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    // The text stays empty from here on, so every later call returns the same error again.
    if (text_.empty()) return &error_;
    *got = std::min(n, text_.size());
    std::memcpy(buf, text_.data(), *got);
    text_.erase(0, *got);
    return nullptr;
  }
  Error error_{"read x.idx: input/output error"};

 private:
  std::string text_;
};

TEST(NumberdReader, ReadErrorAfterTheData) {
  // The last two bytes begin a three-byte character that never ends. They are delivered as two
  // characters, one for each byte, before the error shows.
  FailingReader src("ab\xE4\xB8");
  NumberdReader r = NewNumberdReader(src);
  rune c;
  size_t n;
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(c, RuneError);
  ASSERT_EQ(r.ReadRune(&c, &n), nullptr);
  EXPECT_EQ(r.ReadRune(&c, &n), &src.error_);
  EXPECT_EQ(r.ReadRune(&c, &n), &src.error_);
  EXPECT_EQ(r.SkipLine(), &src.error_);
}

}  // namespace
}  // namespace hanzisorter
