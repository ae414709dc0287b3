#include "encoding.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "run_program.h"

namespace hanzisorter {
namespace {

ConverterPair Pair(std::string_view name) {
  ConverterPair pair;
  EXPECT_TRUE(FindEncoding(name, &pair)) << name;
  return pair;
}

// Everything a DecodingReader yields for `bytes`, whose source hands out at
// most `max_read` bytes per read while the caller asks for `want` at a time.
std::string ReadThrough(Decoder& decoder, std::string bytes, size_t max_read = SIZE_MAX,
                        size_t want = 4096) {
  decoder.Reset();
  StringReader src(std::move(bytes), max_read);
  DecodingReader reader(src, decoder);
  std::string out;
  std::vector<char> buf(want);
  for (;;) {
    size_t got = 0;
    const Error* err = reader.Read(buf.data(), buf.size(), &got);
    out.append(buf.data(), got);
    if (err == EndOfData) return out;
    if (err) {
      ADD_FAILURE() << err->message;
      return out;
    }
  }
}

std::string DecodeAllOf(std::string_view name, std::string_view bytes) {
  return ReadThrough(*Pair(name).decoder, std::string(bytes));
}

std::string EncodeAllOf(std::string_view name, std::string_view utf8) {
  std::string out;
  EncodeResult r = Pair(name).encoder->Encode(utf8, &out);
  EXPECT_TRUE(r.ok) << name;
  EXPECT_EQ(r.consumed, utf8.size()) << name;
  return out;
}

// Chinese text that GBK and Big5 can both hold, with a line feed and ASCII.
const std::string kText = "中文索引：部首排序，山水日月。\\indexentry{abc}{12}\n";

TEST(Encoding, RoundTripsChineseText) {
  struct Case {
    std::string name;
    std::string zhong;  // 中 in the encoding
  } cases[] = {
      {"utf-8", "\xe4\xb8\xad"},
      {"utf-16", "\x2d\x4e"},
      {"gb18030", "\xd6\xd0"},
      {"gbk", "\xd6\xd0"},
      {"big5", "\xa4\xa4"},
  };
  for (const Case& c : cases) {
    std::string encoded = EncodeAllOf(c.name, kText);
    EXPECT_EQ(encoded.substr(0, c.zhong.size()), c.zhong) << c.name;
    EXPECT_EQ(DecodeAllOf(c.name, encoded), kText) << c.name;
  }
}

TEST(Encoding, CharactersSplitAcrossReadsDecodeWhole) {
  // 𠀀 (U+20000) is four bytes in GB 18030 and a surrogate pair in UTF-16.
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"utf-16", "中𠀀文\n"},
      {"gb18030", "中𠀀文\n"},
      {"gbk", "中文\n"},
      {"big5", "中文\n"},
  };
  for (const Case& c : cases) {
    auto decoder = Pair(c.name).decoder;
    // Moves the first Chinese character across the 4096-byte buffer border.
    for (size_t pad : {4092, 4093, 4094, 4095, 4096}) {
      std::string text = std::string(pad, 'a') + c.text + c.text;
      std::string encoded = EncodeAllOf(c.name, text);
      EXPECT_EQ(ReadThrough(*decoder, encoded), text) << c.name << " pad " << pad;
    }
    // A source that hands out one or three bytes at a time, and a caller
    // that takes five at a time, split nearly every character.
    std::string encoded = EncodeAllOf(c.name, c.text + kText);
    for (size_t max_read : {1, 3}) {
      EXPECT_EQ(ReadThrough(*decoder, encoded, max_read, 5), c.text + kText) << c.name;
    }
  }
}

TEST(Encoding, LargeInputStreamsThroughAllBuffers) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "\\indexentry{中文" + std::to_string(i) + "}{" + std::to_string(i) + "}\n";
  for (std::string_view name : {"utf-16", "gb18030", "gbk", "big5"}) {
    EXPECT_EQ(DecodeAllOf(name, EncodeAllOf(name, text)), text) << name;
  }
}

TEST(Encoding, UndecodableInputBecomesReplacementChar) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  } cases[] = {
      // utf-8 is no conversion: invalid bytes pass unchanged.
      {"utf-8", "a\xff\xd6z\xe4\xb8", "a\xff\xd6z\xe4\xb8"},
      // A broken lead byte does not swallow the ASCII character after it.
      {"gb18030", "a\xd6\nb", "a\uFFFD\nb"},
      {"gb18030", "\x80}", "\uFFFD}"},
      {"gb18030", "\xd6\xff}", "\uFFFD}"},
      {"gb18030", "\x81\x30\x81)", "\uFFFD0\uFFFD)"},
      {"gb18030", "ab\x81\x30\x81", "ab\uFFFD"},  // cut off at the end
      {"gb18030", "\x90\x30\x81\x30\x95\x32\x82\x36", "\U00010000\U00020000"},
      {"gbk", "a\xd6\nb", "a\uFFFD\nb"},
      {"gbk", "\x81\x30", "\uFFFD0"},  // no four-byte codes in GBK
      {"gbk", "ab\xd6", "ab\uFFFD"},
      {"big5", "a\xa4\nb", "a\uFFFD\nb"},
      {"big5", "\xa3\xc0{", "\uFFFD{"},  // well formed, but unmapped
      {"big5", "ab\xa4", "ab\uFFFD"},
      // No byte-order mark is recognised, in either order.
      {"utf-16", std::string("\xff\xfe" "a\0", 4), "\uFEFFa"},
      {"utf-16", std::string("\xfe\xff" "a\0", 4), "\uFFFEa"},
      {"utf-16", std::string("\x3d\xd8" "a\0", 4), "\uFFFDa"},  // lone high surrogate
      {"utf-16", std::string("\x00\xdc" "a\0", 4), "\uFFFDa"},  // lone low surrogate
      {"utf-16", std::string("a\0\x3d\xd8", 4), "a\uFFFD"},     // high surrogate at the end
      {"utf-16", std::string("a\0" "b", 3), "a\uFFFD"},         // odd last byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeAllOf(c.name, c.in), c.want) << c.name << " " << testing::PrintToString(c.in);
  }
}

TEST(Encoding, ResetDropsAnUnfinishedCharacter) {
  struct Case {
    std::string name;
    std::string partial;
  } cases[] = {{"utf-16", "\x3d"}, {"utf-16", "\x3d\xd8"}, {"gb18030", "\x81\x30"}, {"big5", "\xa4"}};
  for (const Case& c : cases) {
    auto decoder = Pair(c.name).decoder;
    std::string out;
    decoder->Decode(c.partial, false, &out);
    EXPECT_EQ(out, "") << c.name;
    decoder->Reset();
    decoder->Decode(EncodeAllOf(c.name, "ab"), true, &out);
    EXPECT_EQ(out, "ab") << c.name;
  }
}

// Encodes all of `in` the way a writer would: "?" for each character that
// the encoding cannot hold, whose UTF-8 length goes into `bad_sizes`.
std::string EncodeWithSubstitutes(Encoder& encoder, std::string_view in, std::vector<rune>* bad,
                                  std::vector<size_t>* bad_sizes) {
  std::string out;
  while (!in.empty()) {
    EncodeResult r = encoder.Encode(in, &out);
    if (r.ok) {
      EXPECT_EQ(r.consumed, in.size());
      break;
    }
    out += '?';
    bad->push_back(r.bad);
    bad_sizes->push_back(r.bad_size);
    in.remove_prefix(std::min(in.size(), r.consumed + std::max<size_t>(r.bad_size, 1)));
  }
  return out;
}

TEST(Encoding, UnencodableCharacterIsReported) {
  struct Case {
    std::string name;
    std::string in;
    std::string out;
    std::vector<rune> bad;
    std::vector<size_t> bad_sizes;
  } cases[] = {
      {"gbk", "ab한cd한", "ab?cd?", {0xD55C, 0xD55C}, {3, 3}},
      {"gbk", "中😀文", "\xd6\xd0?\xce\xc4", {0x1F600}, {4}},
      // Invalid UTF-8, a cut-off character included, stands for U+FFFD.
      {"gbk", "a\xff" "b\xe4\xb8", "a?b??", {0xFFFD, 0xFFFD, 0xFFFD}, {1, 1, 1}},
      {"big5", "中这文", "\xa4\xa4?\xa4\xe5", {0x8FD9}, {3}},
      {"big5", "这", "?", {0x8FD9}, {3}},
  };
  for (const Case& c : cases) {
    std::vector<rune> bad;
    std::vector<size_t> bad_sizes;
    EXPECT_EQ(EncodeWithSubstitutes(*Pair(c.name).encoder, c.in, &bad, &bad_sizes), c.out) << c.name << " " << c.in;
    EXPECT_EQ(bad, c.bad) << c.name << " " << c.in;
    EXPECT_EQ(bad_sizes, c.bad_sizes) << c.name << " " << c.in;
  }
}

TEST(Encoding, FailureFarIntoLongInputReportsItsByteOffset) {
  std::string in;
  for (int i = 0; i < 1500; ++i) in += "中a";  // more than one internal chunk
  in += "这中";
  std::string out;
  EncodeResult r = Pair("big5").encoder->Encode(in, &out);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.consumed, 1500u * 4);
  EXPECT_EQ(r.bad, 0x8FD9);
  EXPECT_EQ(out.size(), 1500u * 3);
}

TEST(Encoding, WideEncodersHoldEveryCharacter) {
  // GB 18030 has a code for every character, U+FFFD included.
  EXPECT_EQ(EncodeAllOf("gb18030", "한😀\xff"), "\x83\x36\x84\x33\x94\x39\xfc\x36\x84\x31\xa4\x37");
  // UTF-16: surrogate pairs, no byte-order mark.
  EXPECT_EQ(EncodeAllOf("utf-16", "a😀\xff"), std::string("a\0\x3d\xd8\x00\xde\xfd\xff", 8));
  EXPECT_EQ(EncodeAllOf("utf-8", "a\xff"), "a\xff");
}

TEST(Encoding, NamesAreCaseInsensitive) {
  for (std::string_view name : {"utf-8", "UTF-8", "Utf-16", "GB18030", "gbk", "Gbk", "BIG5"}) {
    ConverterPair pair;
    EXPECT_TRUE(FindEncoding(name, &pair)) << name;
  }
  for (std::string_view name : {"utf8", "gb2312", "", "big5 ", "ＵTF-8", "cp936", "utf-16le"}) {
    ConverterPair pair;
    EXPECT_FALSE(FindEncoding(name, &pair)) << name;
  }
}

// ---- Through the command line.

using testing_util::RunProgram;
using testing_util::RunResult;

TEST(EncodingOption, UnknownNamesEndTheRunWithTheList) {
  const std::string list_intro = "支持的编码有（不区分大小写）：";
  struct Case {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      // Standard input, so that no log file is made.
      {{"-enc", "utf8", "-i"}, "utf8"},
      {{"-enc", "gb2312", "-i"}, "gb2312"},
      {{"-enc", "", "-i"}, ""},
      {{"-enc", "UTF8", "-i"}, "UTF8"},  // as written, not lower-cased
      {{"-senc", "Big-5", "-i"}, "Big-5"},
      {{"-enc", "bad1", "-senc", "bad2", "-i"}, "bad1"},  // -enc first
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_EQ(r.out, "") << c.named;
    std::string first = "编码 '" + c.named + "' 是无效编码\n";
    ASSERT_EQ(r.err.substr(0, first.size()), first) << r.err;
    std::string second = r.err.substr(first.size());
    ASSERT_EQ(second.substr(0, list_intro.size()), list_intro) << r.err;
    std::string list = second.substr(list_intro.size());
    ASSERT_TRUE(list.size() >= 2 && list.substr(list.size() - 2) == " \n") << r.err;
    std::vector<std::string> names;
    std::istringstream words(list.substr(0, list.size() - 1));
    for (std::string w; std::getline(words, w, ' ');) names.push_back(w);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big5", "gb18030", "gbk", "utf-16", "utf-8"})) << r.err;
  }
}

TEST(EncodingOption, KnownNamesSetTheConverters) {
  Options o = NewOptions();
  ASSERT_EQ(parse(o, {"-enc", "GB18030", "-senc", "BIG5", "x.idx"}), ParseStatus::OK);
  std::string out;
  o.input.decoder->Decode("\xd6\xd0", true, &out);
  o.style.style_decoder->Decode("\xa4\xa4", true, &out);
  EXPECT_TRUE(o.output.encoder->Encode("\xe4\xb8\xad", &out).ok);
  EXPECT_EQ(out, "中中\xd6\xd0");

  Options u = NewOptions();
  ASSERT_EQ(parse(u, {"-enc", "Utf-16", "x.idx"}), ParseStatus::OK);
  out.clear();
  u.input.decoder->Decode(std::string("\xff\xfe\x2d\x4e", 4), true, &out);
  u.style.style_decoder->Decode("\xe4\xb8\xad", true, &out);  // -senc stays utf-8
  EXPECT_EQ(out, "\uFEFF中中");
}

}  // namespace
}  // namespace hanzisorter
