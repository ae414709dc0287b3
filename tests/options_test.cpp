/*
 * Tests how a command line becomes an Options value, along with the usage text, the version
 * strings and the path helpers. Most parse tests walk a table: a row gives the arguments and the
 * expected result, NewOptions makes a fresh value, and parse fills it while gtest captures stderr.
 * Fields are compared just for rows that parse as OK. The usage text is checked as an exact string
 * and then reused, as the list of options the man page has to cover and as the tail of the
 * complaint about a malformed line.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "version.h"

namespace hanzisorter {
namespace {

TEST(Usage, ExactText) {
  // Widths count characters: "无" pads to 7, a default value to 8.
  std::string want =
      "用法：\n"
      "hanzisorter [-c] [-i] [-o <ind>] [-q] [-r] [-s <sty>] [-t <log>]\n"
      "            [-enc <enc>] [-senc <senc>] [-strict] [-z <sort>]\n"
      "            [<输入文件1> <输入文件2> ...]\n"
      "\n中文索引处理程序\n"
      "\n  选项         默认值   说明\n"
      "  -c           false    忽略条目首尾空格\n"
      "  -cpuprofile  无       将 CPU 性能调试信息写入文件\n"
      "  -enc         utf-8    读写索引文件的编码\n"
      "  -i           false    从标准输入读取\n"
      "  -o           无       输出文件\n"
      "  -q           false    静默模式，不输出错误信息\n"
      "  -r           false    禁用自动生成页码区间\n"
      "  -s           无       格式文件名\n"
      "  -senc        utf-8    格式文件的编码\n"
      "  -strict      false    严格区分不同 encapsulated 命令的页码\n"
      "  -t           无       日志文件名\n"
      "  -z           pinyin   中文分组排序方式，可以使用 pinyin (reading)、bihua (stroke) 或 bushou (radical)\n"
      "  -d           无       多音字词典文件\n"
      "  -w           false    使用内置的多音字词典\n"
      "  -names       false    人名索引，首字或复姓按姓氏读音\n"
      "  -version     false    显示版本信息并退出\n"
      "\n版本：" +
      std::string(Version) + "-" + Revision + "\t作者：hanzisorter contributors\n";
  // Version and Revision are spliced in, so a new release leaves this test alone, while a new
  // option or a changed default has to be entered above.
  EXPECT_EQ(UsageText(), want);
}

// The man page's synopsis names every option of the usage table.
TEST(Usage, ManPageSynopsisListsEveryOption) {
  // If the page can't be opened, the string stays empty and the search for the heading below fails
  // the test.
  std::ifstream f(std::string(HANZISORTER_SOURCE_DIR) + "/man/hanzisorter.1");
  std::stringstream page;
  page << f.rdbuf();
  std::string man = page.str();
  size_t start = man.find(".SH 用法\n");
  ASSERT_NE(start, std::string::npos);
  // The section ends at the next heading that starts a line. If there is none, find gives npos,
  // the count is still huge, and substr stops at the end of the text.
  std::string synopsis = man.substr(start, man.find("\n.SH ", start + 1) - start);
  std::istringstream usage(UsageText());
  int options = 0;
  for (std::string row; std::getline(usage, row);) {
    // The synopsis lines of the usage text start with the program name or with more than two
    // spaces, so they don't pass for table rows.
    if (!row.starts_with("  -")) continue;
    // The name starts at index 3 and ends at the next space: for "  -enc         utf-8" that space
    // is at 6, which gives "enc".
    std::string name = row.substr(3, row.find(' ', 3) - 3);
    ++options;
    // An option with a value breaks the line after its name, and one without closes with " ]".
    // Matching what follows the name keeps "-s" from being found in "-senc" or "-strict".
    bool listed = synopsis.find("[ \\-" + name + "\n") != std::string::npos ||
                  synopsis.find("[ \\-" + name + " ]") != std::string::npos;
    EXPECT_TRUE(listed) << "-" << name << " is missing from the synopsis of man/hanzisorter.1";
  }
  // Without a minimum the loop would pass on no rows at all, for instance after a change of the
  // table's indentation.
  EXPECT_GE(options, 15);
}

TEST(Version, RevisionIsCommitAndDate) {
  std::string rev = Revision;
  // This has to stop the test, as back() on an empty string is undefined. The checks after it pin
  // the shape, a text ending in a parenthesised part, and not the value.
  ASSERT_FALSE(rev.empty());
  EXPECT_EQ(rev.back(), ')');
  EXPECT_NE(rev.find(" ("), std::string::npos);
  EXPECT_STREQ(ProgramAuthor, "hanzisorter contributors");
}

// A command line and what it parses to; unnamed fields keep the defaults.
struct ParseCase {
  std::vector<std::string> args;
  ParseStatus status = ParseStatus::OK;
  std::vector<std::string> input = {};
  // Both names stay empty when parse has no input file to derive them from, as in the row with
  // just -i.
  std::string output = "", log = "", sort = "pinyin";
  bool compress = false, stdin_ = false, strict = false, disable_range = false, quiet = false;
};

TEST(Parse, CommandLines) {
  using enum ParseStatus;
  // A value follows "=" or stands as the next argument, but a boolean takes one through "=" alone:
  // in "-q book" the second word is a file. Default names come from the first input, so a.idx and
  // b.idx give a.ind and a.ilg. An empty -t counts as not given, and "--" lets "-x.idx" be a file
  // name.
  const ParseCase cases[] = {
      {.args = {"book.idx"}, .input = {"book.idx"}, .output = "book.ind", .log = "book.ilg"},
      {.args = {"-c", "--strict", "-r=true", "-q", "book"}, .input = {"book"}, .output = "book.ind",
       .log = "book.ilg", .compress = true, .strict = true, .disable_range = true, .quiet = true},
      {.args = {"-c=false", "-z", "bihua", "a.idx", "b.idx"}, .input = {"a.idx", "b.idx"}, .output = "a.ind",
       .log = "a.ilg", .sort = "bihua"},
      {.args = {"-z=bushou", "--", "-x.idx"}, .input = {"-x.idx"}, .output = "-x.ind", .log = "-x.ilg",
       .sort = "bushou"},
      // The first name ends the options: everything after it is a file name.
      {.args = {"doc.idx", "-o", "x.ind"}, .input = {"doc.idx", "-o", "x.ind"}, .output = "doc.ind",
       .log = "doc.ilg"},
      {.args = {"-o", "out.tex", "book.idx"}, .input = {"book.idx"}, .output = "out.tex", .log = "book.ilg"},
      {.args = {"-t", "", "book.idx"}, .input = {"book.idx"}, .output = "book.ind", .log = "book.ilg"},
      {.args = {"-i", "-o", "x.ind"}, .output = "x.ind", .stdin_ = true},
      {.args = {"-i"}, .stdin_ = true},
      {.args = {"dir/x.y/doc"}, .input = {"dir/x.y/doc"}, .output = "dir/x.y/doc.ind", .log = "dir/x.y/doc.ilg"},
      {.args = {"./a//b.idx"}, .input = {"a/b.idx"}, .output = "a/b.ind", .log = "a/b.ilg"},
      {.args = {}, .status = HELP},
      {.args = {"-h"}, .status = HELP},
      {.args = {"-help", "a.idx"}, .status = HELP},
      {.args = {"-x", "a.idx"}, .status = USAGE},
      {.args = {"-o"}, .status = USAGE},
      {.args = {"-c=maybe", "a.idx"}, .status = USAGE},
      {.args = {"---c", "a.idx"}, .status = USAGE},
  };
  for (const ParseCase& c : cases) {
    std::string line;
    // Brackets make an empty argument visible in a failure message: [-t][][book.idx].
    for (const auto& a : c.args) line += "[" + a + "]";
    Options o = NewOptions();
    testing::internal::CaptureStderr();
    ParseStatus got = parse(o, c.args);
    // The captured text is dropped here; MalformedCommandLinesComplainInChinese checks its
    // wording.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(got, c.status) << line;
    if (got != ParseStatus::OK) continue;
    EXPECT_EQ(o.input.input, c.input) << line;
    EXPECT_EQ(o.output.output, c.output) << line;
    EXPECT_EQ(o.log, c.log) << line;
    EXPECT_EQ(o.output.sort, c.sort) << line;
    EXPECT_EQ(o.input.compress, c.compress) << line;
    EXPECT_EQ(o.input.stdin_, c.stdin_) << line;
    EXPECT_EQ(o.output.strict, c.strict) << line;
    EXPECT_EQ(o.output.disable_range, c.disable_range) << line;
    EXPECT_EQ(o.quiet, c.quiet) << line;
    // No row names an encoding, so a successful parse has to set the three converters from the
    // defaults too.
    EXPECT_TRUE(o.input.decoder && o.output.encoder && o.style.style_decoder) << line;
  }
}

TEST(Parse, WordReadingOptions) {
  using enum ParseStatus;
  // A row states what differs from the defaults. An empty -d equals no dictionary, -w after the
  // file name is itself a file name and leaves words false, and "-name" is refused, not taken as
  // short for -names.
  const struct {
    std::vector<std::string> args;
    ParseStatus status = OK;
    std::string dictionary = "";
    bool words = false, names = false;
  } cases[] = {
      {.args = {"a.idx"}},
      {.args = {"-w", "-d", "my.dict", "a.idx"}, .dictionary = "my.dict", .words = true},
      {.args = {"--d=my.dict", "-w=false", "a.idx"}, .dictionary = "my.dict"},
      {.args = {"-d", "", "a.idx"}},
      {.args = {"a.idx", "-w"}},
      {.args = {"-names", "a.idx"}, .names = true},
      {.args = {"-names", "-w", "-d", "n.dict", "a.idx"}, .dictionary = "n.dict", .words = true, .names = true},
      {.args = {"--names=false", "a.idx"}},
      {.args = {"-d"}, .status = USAGE},
      {.args = {"-w=yes", "a.idx"}, .status = USAGE},
      {.args = {"-name", "a.idx"}, .status = USAGE},
  };
  for (const auto& c : cases) {
    Options o = NewOptions();
    testing::internal::CaptureStderr();
    ParseStatus got = parse(o, c.args);
    testing::internal::GetCapturedStderr();
    // The label is the first argument, so a row needs at least one, and rows that begin alike
    // share a label.
    ASSERT_EQ(got, c.status) << c.args[0];
    if (got != ParseStatus::OK) continue;
    EXPECT_EQ(o.dictionary, c.dictionary) << c.args[0];
    EXPECT_EQ(o.words, c.words) << c.args[0];
    EXPECT_EQ(o.names, c.names) << c.args[0];
  }
}

// A malformed command line: one complaint line, then the usage text.
TEST(Parse, MalformedCommandLinesComplainInChinese) {
  // The complaint repeats the option as typed, with its dashes but without "=value", while a
  // suggestion is spelled with one dash: "--stirct" leads to "-strict".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x", "a.idx"}, "未知选项：-x"},
      {{"--stirct", "a.idx"}, "未知选项：--stirct，是不是 -strict？"},
      {{"-stirct=true", "a.idx"}, "未知选项：-stirct，是不是 -strict？"},
      {{"-Z", "bihua", "a.idx"}, "未知选项：-Z，是不是 -z？"},
      {{"-verison"}, "未知选项：-verison，是不是 -version？"},
      {{"-cpu", "p.out", "a.idx"}, "未知选项：-cpu，是不是 -cpuprofile？"},
      {{"-encoding", "gbk", "a.idx"}, "未知选项：-encoding"},
      {{"-o"}, "选项 -o 缺少值"},
      {{"--enc"}, "选项 --enc 缺少值"},
      {{"-c=maybe", "a.idx"}, "选项 -c 的值 'maybe' 无效，只能是 true 或 false"},
      {{"--version=", "a.idx"}, "选项 --version 的值 '' 无效，只能是 true 或 false"},
      {{"---c", "a.idx"}, "选项格式错误：---c"},
      {{"-=x", "a.idx"}, "选项格式错误：-=x"},
  };
  for (const auto& [args, want] : cases) {
    Options o = NewOptions();
    testing::internal::CaptureStderr();
    ParseStatus got = parse(o, args);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, ParseStatus::USAGE) << args[0];
    // Comparing the whole of stderr also catches a second complaint or a missing usage text.
    EXPECT_EQ(err, want + "\n" + UsageText()) << args[0];
  }
}

TEST(Parse, NearestOption) {
  // Names go in without dashes, and an empty result means no suggestion. "stirct" has two letters
  // swapped, "STRICT" differs in case, "sinc" has one wrong letter, and "ver" is the start of
  // version. "st" gets nothing, although strict starts with it.
  const std::pair<std::string, std::string> cases[] = {
      {"stirct", "-strict"}, {"STRICT", "-strict"}, {"sinc", "-senc"},   {"enco", "-enc"},
      {"hepl", "-help"},     {"ver", "-version"},   {"cpuprofil", "-cpuprofile"},
      // Every one-letter option is one edit from another letter: none is nearest.
      {"x", ""},             {"st", ""},            {"verbose", ""},     {"output", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(NearestOption(name), want) << name;
}

TEST(Parse, VersionPrintsTheVersionLineOnStandardOutput) {
  // The third row shows that the version is answered before the encoding name "nosuch" can raise a
  // complaint.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-version"}, {"--version", "a.idx"},
                                               {"-version=true", "-enc", "nosuch"}}) {
    Options o = NewOptions();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ParseStatus got = parse(o, args);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(got, ParseStatus::VERSION) << args[0];
    EXPECT_EQ(out, VersionLine()) << args[0];
    EXPECT_EQ(err, "") << args[0];
  }
  // The loop compares parse with VersionLine itself, so the wording has to be pinned separately
  // here.
  EXPECT_EQ(VersionLine(), std::string("hanzisorter 版本：") + Version + "-" + Revision +
                               "\t作者：hanzisorter contributors\n");
  Options o = NewOptions();
  testing::internal::CaptureStderr();
  // Switched off explicitly, the option leaves an ordinary command line that parses as OK.
  EXPECT_EQ(parse(o, {"-version=false", "a.idx"}), ParseStatus::OK);
  testing::internal::GetCapturedStderr();
}

TEST(Parse, FilesAndStdinTogetherIsFatal) {
  Options o = NewOptions();
  // Unlike a malformed line, this one ends the process inside parse, so gtest runs the call in a
  // child process and searches its stderr for the message.
  EXPECT_EXIT(parse(o, {"-i", "a.idx"}), testing::ExitedWithCode(1), "不能同时从文件和标准输入流读取输入");
}

TEST(Names, CleanPath) {
  // A ".." cancels the element before it, is dropped at the root, and stays at the front of a
  // relative path: in "x/y/../../.." two of them use up y and x, and the third remains. An empty
  // path becomes ".".
  const std::pair<std::string, std::string> cases[] = {
      {"a//b", "a/b"},       {"./a/./b/", "a/b"},   {"a/../b", "b"},     {"../a", "../a"},
      {"../../a", "../../a"}, {"a/../../b", "../b"}, {"/../a", "/a"},     {"/", "/"},
      {"", "."},             {"a/..", "."},         {"//x//", "/x"},     {"x/y/../../..", ".."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(Names, StripExtLooksOnlyAtTheLastElement) {
  // One extension goes at most, so "a.b.c" keeps "a.b". The dot in "dir/x.y/doc" belongs to a
  // folder and doesn't count, and ".hidden" is extension from its first character, which leaves
  // nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"book.idx", "book"}, {"dir/x.y/doc", "dir/x.y/doc"}, {"a.b.c", "a.b"},
      {"doc.", "doc"},      {".hidden", ""},                {"noext", "noext"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(stripExt(in), want) << in;
}

}  // namespace
}  // namespace hanzisorter
