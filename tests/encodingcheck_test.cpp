#include "encodingcheck.h"

#include <gtest/gtest.h>

#include <string>

#include "arena.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "style.h"

namespace hanzisorter {
namespace {

// The bytes of each encoding, as iconv writes them.
const std::string kGbkMath = "\xca\xfd\xd1\xa7";          // 数学 in GBK
const std::string kUtf16Bank = "\xf6\x94\x4c\x88";        // 银行 in UTF-16LE
const std::string kUtf8Math = "\xe6\x95\xb0\xe5\xad\xa6";  // 数学

TEST(FindInvalidLines, NamesTheFirstLineAndCountsLinesInEveryEncoding) {
  struct Case {
    std::string encoding;
    std::string text;
    int64_t first, count;
  } cases[] = {
      {"utf-8", "", 0, 0},
      {"utf-8", "a\n" + kUtf8Math + "\n\xef\xbf\xbd\n", 0, 0},  // a written U+FFFD is valid
      {"utf-8", "a\n\xff\xff\nb\n\xe6\x95\n" + kUtf8Math + "\n\xe6", 2, 3},
      {"utf-8", kGbkMath + "\n" + kGbkMath, 1, 2},
      {"gbk", kGbkMath + "\n\x81\nab\x81", 2, 2},
      {"gbk", kUtf8Math + "}\n", 0, 0},  // UTF-8 that happens to be GBK
      {"gb18030", "\x84\x31\xa4\x37\n\xff\x80\n", 2, 1},
      {"big5", "\xa4\xa4\n\xa4\n\n\xa4", 2, 2},
      {"utf-16", std::string("a\0\n\0", 4) + kUtf16Bank, 0, 0},
      {"utf-16", std::string("a\0\n\0\x00\xdc\n\0\n\0b\0x", 13), 2, 2},  // a lone trail, an odd last byte
      {"utf-16", std::string("\n\0\x00\xd8\n\0", 6), 2, 1},                // a lead cut by the line feed
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, SIZE_MAX}) {
      StringReader all(c.text, piece);
      InvalidLines found = FindInvalidLines(all, c.encoding);
      EXPECT_EQ(found.first, c.first) << c.encoding << " " << c.text << " " << piece;
      EXPECT_EQ(found.count, c.count) << c.encoding << " " << c.text << " " << piece;
      StringReader again(c.text, piece);
      EXPECT_EQ(FindInvalidLines(again, c.encoding, true).count > 0, c.count > 0) << c.encoding << " " << c.text;
    }
  }
}

std::string Report(const std::string& bytes, std::string_view encoding, std::string_view option = "-enc") {
  log::Capture cap;
  ReportInvalidBytes({-1, 0, &bytes}, "t.idx", encoding, option);
  return cap.text();
}

TEST(ReportInvalidBytes, NamesTheEncodingsThatReadTheFileCleanly) {
  std::string gbk = "\\indexentry{" + kGbkMath + "}{1}\n\\indexentry{a}{2}\n\\indexentry{" + kGbkMath + "}{3}\n";
  EXPECT_EQ(Report(gbk, "utf-8"),
            "t.idx:1: 有 2 行含有 utf-8 编码中无效的字节，已读作 U+FFFD；可能是 gb18030、gbk 或 big5 编码，请用 -enc 指定\n");
  EXPECT_EQ(Report(gbk, "gbk"), "");
  // UTF-16 is named only where the text looks like it.
  std::string wide;
  for (char c : std::string("\\indexentry{")) wide += {c, '\0'};
  wide += kUtf16Bank;
  for (char c : std::string("}{1}\n")) wide += {c, '\0'};
  std::string report = Report(wide, "utf-8", "-senc");
  EXPECT_NE(report.find("t.idx:1: 有 1 行含有 utf-8 编码中无效的字节"), std::string::npos) << report;
  EXPECT_NE(report.find("utf-16"), std::string::npos) << report;
  EXPECT_NE(report.find("请用 -senc 指定"), std::string::npos) << report;
  // Bytes valid in none of the encodings: no hint.
  EXPECT_EQ(Report("a\n\x81\n", "gbk"), "t.idx:2: 有 1 行含有 gbk 编码中无效的字节，已读作 U+FFFD\n");
}

// The reading of an index file tells whether it held bytes that are not
// in its encoding: also in comments and in the skipped rest of a bad line.
TEST(ReadIdxFile, TellsWhetherTheFileHeldInvalidBytes) {
  struct Case {
    std::string encoding, text;
    bool invalid;
  } cases[] = {
      {"utf-8", "\\indexentry{" + kUtf8Math + "}{1}\n% " + kUtf8Math + "\n", false},
      {"utf-8", "\\indexentry{\xef\xbf\xbd}{1}\n", false},
      {"utf-8", "\\indexentry{" + kGbkMath + "}{1}\n", true},
      {"utf-8", "\\indexentry{a}{1}\n% \xff\n", true},
      {"utf-8", "\\indexentry{a}{1} junk \xff\n", true},
      {"gbk", "\\indexentry{" + kGbkMath + "}{1}\n", false},
      {"gbk", "\\indexentry{a}{1}\n% \x81\n", true},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, SIZE_MAX}) {
      ConverterPair pair;
      ASSERT_TRUE(FindEncoding(c.encoding, &pair));
      InputOptions option;
      option.decoder = pair.decoder;
      Arena arena;
      InputSet inset(arena);
      StringReader src(c.text, piece);
      log::Capture cap;
      EXPECT_EQ(readIdxFile(inset, src, "t.idx", option, InputStyle()), c.invalid) << c.text;
    }
  }
}

}  // namespace
}  // namespace hanzisorter
