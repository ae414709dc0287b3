/*
 * Checks the formatting functions and the log calls that take the same kind of arguments. Logged
 * text is read back from a log::Capture, and the fatal call runs in a child process because it
 * ends the program.
 */
#include "log.h"

#include <gtest/gtest.h>

namespace hanzisorter {
namespace {

// The text 默认值 has three code points in nine bytes, so width 5 adds two spaces. Counted in bytes
// it would get none.
TEST(Sprintf, WidthsCountCodePoints) {
  struct Case {
    std::string format;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"%-5s|", {"ab"}, "ab   |"},
      {"%-5s|", {"默认值"}, "默认值  |"},
      {"%-3s|", {"abcdef"}, "abcdef|"},  // never cut
      {"%3s|", {"a"}, "  a|"},
      {"%s:%s", {"x", "y"}, "x:y"},
      {"100%%", {}, "100%"},
  };
  for (const Case& c : cases) {
    std::string got;
    // A braced argument list has its length fixed at compile time, so each size needs a call of
    // its own.
    if (c.args.empty()) got = Sprintf(c.format, {});
    else if (c.args.size() == 1) got = Sprintf(c.format, {c.args[0]});
    else got = Sprintf(c.format, {c.args[0], c.args[1]});
    EXPECT_EQ(got, c.want) << c.format;
  }
}

TEST(Sprintf, IntegersAndCharacters) {
  EXPECT_EQ(Sprintf("%s:%d: %s", {"a.idx", 12, "索引项语法错误"}), "a.idx:12: 索引项语法错误");
  // The literal 9223372036854775808 does not fit in long long, so the smallest value is reached by
  // subtraction.
  EXPECT_EQ(Sprintf("%d", {-9223372036854775807LL - 1}), "-9223372036854775808");
  EXPECT_EQ(Sprintf("%c%s", {LogArg::Char(0x7CF8), "部"}), "糸部");
}

TEST(Sprintln, JoinsWithSpaces) {
  EXPECT_EQ(Sprintln({"a", 1, "b"}), "a 1 b");
  EXPECT_EQ(Sprintln({"only"}), "only");
}

TEST(Log, FormattedAddsLineFeedOnlyWhenMissing) {
  log::Capture cap;
  log::Printf("接受 %d 项，拒绝 %d 项。\n", {3, 1});
  log::Printf("正在排序……");
  log::Println({"invalid", "syntax"});
  EXPECT_EQ(cap.text(), "接受 3 项，拒绝 1 项。\n正在排序……\ninvalid syntax\n");
}

TEST(Log, FatalEndsWithStatusOne) {
  EXPECT_EXIT(log::Fatal("未知排序方式"), testing::ExitedWithCode(1), "未知排序方式");
}

}  // namespace
}  // namespace hanzisorter
