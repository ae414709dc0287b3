/*
 * Checks how a style file becomes input and output settings, from single tokens up to files found
 * on disk. ReadText and Tokenize run the reader over text in memory, while the last group writes
 * real files into a temporary folder and calls NewStyles. Settings are compared through Changes,
 * which lists only what differs from the defaults, and messages through a log::Capture that must
 * exist before the call under test. Readers that serve a few bytes at a time or fail on purpose
 * show that the result doesn't depend on how the bytes arrive. Fatal cases run as exit tests,
 * since they end the process.
 */
#include "style.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "encoding.h"
#include "error.h"
#include "log.h"
#include "options.h"
#include "test_util.h"

namespace hanzisorter {
namespace {

// ---------------------------------------------------------------------------
// Helpers

using testing_util::TempDir;

// Every field by name, characters as code points, so a test can say which
// fields a style file changed.
std::map<std::string, std::string> Fields(const InputStyle& i, const OutputStyle& o) {
  // Characters are written as decimal code points, so '#' shows up as 35 and a character that
  // could not be read as 0.
  auto c = [](rune r) { return std::to_string(r); };
  auto n = [](int64_t v) { return std::to_string(v); };
  // The names here are those of the struct fields, not of the style keys: the key
  // radical_simplify_flag appears as radical_simplified_flag. A field left out of this list is
  // invisible to Changes, and a test could not notice it being altered.
  return {
      {"keyword", i.keyword},
      {"arg_open", c(i.arg_open)},
      {"arg_close", c(i.arg_close)},
      {"actual", c(i.actual)},
      {"encap", c(i.encap)},
      {"escape", c(i.escape)},
      {"level", c(i.level)},
      {"quote", c(i.quote)},
      {"page_compositor", i.page_compositor},
      {"range_open", c(i.range_open)},
      {"range_close", c(i.range_close)},
      {"comment", c(i.comment)},
      {"preamble", o.preamble},
      {"postamble", o.postamble},
      {"setpage_prefix", o.setpage_prefix},
      {"setpage_suffix", o.setpage_suffix},
      {"group_skip", o.group_skip},
      {"headings_flag", n(o.headings_flag)},
      {"heading_prefix", o.heading_prefix},
      {"heading_suffix", o.heading_suffix},
      {"symhead_positive", o.symhead_positive},
      {"symhead_negative", o.symhead_negative},
      {"numhead_positive", o.numhead_positive},
      {"numhead_negative", o.numhead_negative},
      {"stroke_prefix", o.stroke_prefix},
      {"stroke_suffix", o.stroke_suffix},
      {"radical_prefix", o.radical_prefix},
      {"radical_suffix", o.radical_suffix},
      {"radical_simplified_flag", n(o.radical_simplified_flag)},
      {"radical_simplified_prefix", o.radical_simplified_prefix},
      {"radical_simplified_suffix", o.radical_simplified_suffix},
      {"item_0", o.item_0},
      {"item_1", o.item_1},
      {"item_2", o.item_2},
      {"item_01", o.item_01},
      {"item_x1", o.item_x1},
      {"item_12", o.item_12},
      {"item_x2", o.item_x2},
      {"delim_0", o.delim_0},
      {"delim_1", o.delim_1},
      {"delim_2", o.delim_2},
      {"delim_n", o.delim_n},
      {"delim_r", o.delim_r},
      {"delim_t", o.delim_t},
      {"encap_prefix", o.encap_prefix},
      {"encap_infix", o.encap_infix},
      {"encap_suffix", o.encap_suffix},
      {"page_precedence", o.page_precedence},
      {"line_max", n(o.line_max)},
      {"indent_space", o.indent_space},
      {"indent_length", n(o.indent_length)},
      {"suffix_2p", o.suffix_2p},
      {"suffix_3p", o.suffix_3p},
      {"suffix_mp", o.suffix_mp},
  };
}

// "field=value" for every field that differs from the defaults, joined by ";".
std::string Changes(const InputStyle& i, const OutputStyle& o) {
  // The maps are sorted by name, so the result is alphabetical whatever the order in the style
  // file: "line_max 80% wide\nheadings_flag 1" gives "headings_flag=1;line_max=80". A field set to
  // its own default value doesn't appear.
  auto defaults = Fields(NewInputStyle(), NewOutputStyle());
  std::string out;
  for (const auto& [name, value] : Fields(i, o)) {
    // Both maps come from Fields and have the same names, so this lookup finds an existing entry
    // and inserts nothing.
    if (defaults[name] == value) continue;
    if (!out.empty()) out += ";";
    out += name + "=" + value;
  }
  return out;
}

// What one reading of a style text led to: the altered fields in the form of Changes, and the
// logged messages in the order they came.
struct Result {
  std::string changes;
  std::string log;
  OutputStyle output;
};

// Starts from fresh defaults on every call, so cases cannot influence one another. The capture is
// made before ReadStyles to catch its messages. A small max_read makes the text arrive in pieces,
// which puts token ends and multi-byte characters across reads.
Result ReadText(const std::string& text, size_t max_read = SIZE_MAX) {
  InputStyle input = NewInputStyle();
  OutputStyle output = NewOutputStyle();
  log::Capture capture;
  StringReader src(text, max_read);
  ReadStyles(src, input, output);
  return {Changes(input, output), capture.text(), output};
}

// The tokens are strings of their own and stay valid after the stream is gone. An empty error
// means the text was read to its end.
struct TokenResult {
  std::vector<std::string> tokens;
  std::string error;
};

// Collects tokens until Next gives none, and only then asks for the error, because an empty result
// alone doesn't tell the end of the text from a failure. Tokens handed out before a failure are
// kept.
TokenResult Tokenize(ByteReader& src) {
  TokenResult r;
  StyleTokenStream stream(src);
  while (auto t = stream.Next()) r.tokens.emplace_back(*t);
  if (stream.Err()) r.error = stream.Err()->message;
  return r;
}

TokenResult Tokenize(const std::string& text, size_t max_read = SIZE_MAX) {
  StringReader src(text, max_read);
  return Tokenize(src);
}

// Hands out its text in one piece, then fails.
class FailingReader : public ByteReader {
 public:
  // The caller's buffer must have room for the whole text: the first read hands out what fits, and
  // every later one fails, even if some text was left over.
  explicit FailingReader(std::string data) : data_(std::move(data)) {}
  // Success is a null pointer with the count in *got; failure is a pointer to error_, which
  // belongs to this reader and is valid only as long as the reader lives.
  const Error* Read(char* buf, size_t n, size_t* got) override {
    *got = 0;
    // *got is already zero here, so a failed read reports no bytes along with its error.
    if (sent_) return &error_;
    sent_ = true;
    *got = std::min(n, data_.size());
    std::copy_n(data_.data(), *got, buf);
    return nullptr;
  }

 private:
  std::string data_;
  bool sent_ = false;
  Error error_{"read broken.ist: Input/output error"};
};

// ---------------------------------------------------------------------------
// Tokens

TEST(ScanStyleTokens, OneStep) {
  // One scan over a buffer that may be only the start of the text. The count takes in skipped
  // white space and the token, but not what ends it: "  abc" at the end consumes 2 + 3 = 5, and
  // "abc%x" only 3. Unless at_end is set, a token that touches the end of the buffer is held back
  // with nothing consumed, since more bytes could extend it. A quoted one is complete at its
  // closing mark.
  struct Case {
    std::string data;
    bool at_end;
    size_t consumed;
    std::optional<std::string> token;
  } cases[] = {
      {"abc def", false, 3, "abc"},
      {"  abc", false, 0, std::nullopt},  // its end may lie in the next bytes
      {"  abc", true, 5, "abc"},
      {"abc%x", false, 3, "abc"},
      {"\"a b\"c", false, 5, "\"a b\""},
      {"\"a b", false, 0, std::nullopt},
      {"\"a b", true, 4, "\"a b"},
      {" \t% c\n", false, 0, std::nullopt},
      {" \t% c", true, 5, std::nullopt},
      {"", true, 0, std::nullopt},
      {"ab\xE3\x80", false, 0, std::nullopt},  // a split U+3000 may end the token
  };
  for (const Case& c : cases) {
    StyleScan s = ScanStyleTokens(c.data, c.at_end);
    EXPECT_EQ(s.consumed, c.consumed) << c.data;
    // The token is copied into a string so that both sides have the same type, and a missing token
    // compares unequal to an empty one.
    EXPECT_EQ(s.token ? std::optional<std::string>(*s.token) : std::nullopt, c.token) << c.data;
  }
}

TEST(StyleTokenStream, Tokens) {
  using V = std::vector<std::string>;
  // A quotation mark opens a quoted token only at the token's start, so ab"c is an ordinary one.
  // The closing mark ends the token even without white space after it, as in 'a b'c. A backslash
  // protects the next character inside "..." and '...', but not inside backquotes, where `\` is
  // already complete. Outside quotes % starts a comment, even right after a token. An unclosed
  // quotation runs on to the end of the text, line breaks included.
  struct Case {
    std::string text;
    V tokens;
  } cases[] = {
      {"\"abc\"def", {"\"abc\"", "def"}},
      {"ab\"c d\"", {"ab\"c", "d\""}},
      {"a%comment\nb % more\n%\n c", {"a", "b", "c"}},
      {"\"x % y\" '%'", {"\"x % y\"", "'%'"}},
      {"preamble \"one\ntwo\"\nnext", {"preamble", "\"one\ntwo\"", "next"}},
      {"'a b'c `d \"e` f", {"'a b'", "c", "`d \"e`", "f"}},
      {"\"a\\\"b\" c \"d\\\\\" e\"", {"\"a\\\"b\"", "c", "\"d\\\\\"", "e\""}},
      {"'\\'' `\\`", {"'\\''", "`\\`"}},
      {"key \"unterminated\nvalue", {"key", "\"unterminated\nvalue"}},
      {"a \"b\\", {"a", "\"b\\"}},
      {"  \t\n% only a comment\n\r\n", {}},
      {"a % comment without line feed", {"a"}},
      {"a\xE3\x80\x80" "b\xC2\xA0" "c\xC2\x85" "d\v\fe", {"a", "b", "c", "d", "e"}},
      {"\xEF\xBB\xBFkey v", {"\xEF\xBB\xBFkey", "v"}},  // U+FEFF is not white space
      {"80% wide", {"80"}},
      {"a\xFF\xE4 b", {"a\xFF\xE4", "b"}},
  };
  for (const Case& c : cases) {
    // Reads of one and two bytes split the three bytes of U+3000, the two of U+00A0 and the
    // escapes between reads; the tokens must come out as if read at once.
    for (size_t max_read : {size_t{1}, size_t{2}, SIZE_MAX}) {
      TokenResult r = Tokenize(c.text, max_read);
      EXPECT_EQ(r.tokens, c.tokens) << c.text << " read by " << max_read;
      EXPECT_EQ(r.error, "") << c.text;
    }
  }
}

TEST(StyleTokenStream, TokenLimit) {
  const std::string too_long = "格式文件中的记号过长（连同前面的空白和注释超过 65536 字节）";
  const std::string full(kMaxStyleToken, 'x');
  // The two quotation marks count towards the limit, hence two letters fewer between them.
  const std::string quoted_full = "\"" + std::string(kMaxStyleToken - 2, 'q') + "\"";
  // A hundred short tokens take 200 bytes, so together with the long one after them the text
  // exceeds the limit. It passes only because bytes already consumed no longer count.
  std::string many_a;
  for (int i = 0; i < 100; ++i) many_a += "a\n";
  using V = std::vector<std::string>;
  V many_a_tokens(100, "a");
  // One byte short of the limit, because the line feed after the last "a" is still unconsumed and
  // counts as leading white space: 1 + (kMaxStyleToken - 1) is exactly the limit.
  many_a_tokens.push_back(full.substr(1));
  // The pairs sit on either side of the limit. Ten spaces and full.substr(10) add up to exactly
  // kMaxStyleToken and pass; with full.substr(9) the sum is one more and the stream stops with the
  // error. Skipped comments count as well, so a long one fails even if the token after it is
  // short.
  struct Case {
    std::string name;
    std::string text;
    V tokens;
    std::string error;
  } cases[] = {
      {"largest bare token at the end", full, {full}, ""},
      {"one byte more", full + "x", {}, too_long},
      {"largest token ended by U+3000", full + "\xE3\x80\x80" "b", {full, "b"}, ""},
      {"leading space counts", std::string(10, ' ') + full.substr(10) + " b", {full.substr(10), "b"}, ""},
      {"leading space counts, one more", std::string(10, ' ') + full.substr(9) + " b", {}, too_long},
      {"earlier tokens do not count", many_a + full.substr(1), many_a_tokens, ""},
      {"largest quoted token", quoted_full + "z", {quoted_full, "z"}, ""},
      {"long comment before a token", "%" + full + "\na", {}, too_long},
      {"tokens before the long one stay", "a b " + full + "y c", {"a", "b"}, too_long},
  };
  // Long tokens shown by their size, so a failure stays readable.
  auto sizes = [](const V& tokens) {
    std::string s;
    // Tokens of up to 8 bytes appear as they are, longer ones as a size, which keeps "a" and "b"
    // recognizable.
    for (const std::string& t : tokens) s += (t.size() > 8 ? std::to_string(t.size()) + " bytes" : t) + "|";
    return s;
  };
  for (const Case& c : cases) {
    TokenResult r = Tokenize(c.text);
    EXPECT_EQ(sizes(r.tokens), sizes(c.tokens)) << c.name;
    // The full comparison goes through EXPECT_TRUE because EXPECT_EQ would print both token lists
    // on failure. The sizes above say where they differ.
    EXPECT_TRUE(r.tokens == c.tokens) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
}

TEST(StyleTokenStream, ReadErrorKeepsTheTextBeforeIt) {
  // The text breaks off inside b"c with no white space after it. That last token must still come
  // out, as it would at the normal end of a text, before the error is reported.
  FailingReader src("a b\"c");
  TokenResult r = Tokenize(src);
  EXPECT_EQ(r.tokens, (std::vector<std::string>{"a", "b\"c"}));
  EXPECT_EQ(r.error, "read broken.ist: Input/output error");
}

// ---------------------------------------------------------------------------
// Values

TEST(Unquote, Literals) {
  // The message expected for every malformed literal; the value returned with it is empty.
  const std::string bad = "invalid syntax\n";
  struct Case {
    std::string value;
    std::string want;
    std::string log;
  } cases[] = {
      {"\"abc\"", "abc", ""},
      {"\"\"", "", ""},
      {"\"a\nb\"", "a\nb", ""},  // a line break in the file stays one
      {"\"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\"", "\a\b\f\n\r\t\v\\\"", ""},
      {"\"\\101\\x41\\u4e2d\\U0001F600\"", "AA中😀", ""},
      {"\"\\xe4\\xb8\\xad\\344\\270\\255\"", "中中", ""},  // UTF-8 given byte by byte
      {"\"\\377\"", "\xFF", ""},
      {"\"a\xFF" "b\xE4\"", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD", ""},
      {"\"%\"", "%", ""},
      {"\"\\400\"", "", bad},
      {"\"\\12\"", "", bad},
      {"\"\\x4\"", "", bad},
      {"\"\\ud800\"", "", bad},
      {"\"\\U00110000\"", "", bad},
      {"\"\\'\"", "", bad},
      {"\"\\q\"", "", bad},
      {"\"abc\"x", "", bad},
      {"\"abc", "", bad},
      {"\"", "", bad},
      {"`a\\nb`", "a\\nb", ""},
      {"`a\r\nb\n`", "a\nb\n", ""},
      {"`a`b`", "", bad},
      {"`abc", "", bad},
      {"'a'", "a", ""},
      {"'中'", "中", ""},
      {"'\\''", "'", ""},
      {"'\\x41'", "A", ""},
      {"'\\n'", "\n", ""},
      {"'\"'", "\"", ""},
      {"'\\\"'", "", bad},
      {"'ab'", "", bad},
      {"''", "", bad},
      {"'\n'", "", bad},
      {"abc", "", bad},
      {"72", "", bad},
      {"", "", bad},
  };
  for (const Case& c : cases) {
    // A new capture for every case, so that the text compared below holds this case's messages
    // only.
    log::Capture capture;
    EXPECT_EQ(unquote(c.value), c.want) << c.value;
    EXPECT_EQ(capture.text(), c.log) << c.value;
  }
}

TEST(UnquoteChar, ReadsEscapesTwice) {
  const std::string bad = "invalid syntax\n";
  // The literal is unquoted first, and the text that results is read again as one character,
  // possibly escaped. The file text "\\t" becomes \t on the first reading and a tab on the second,
  // while '\\' leaves a lone backslash, which is an incomplete escape and gives 0. Text after the
  // first character is reported, but that character is still returned, as for "ab". A bare @ logs
  // twice: unquoting fails, and then the empty text fails too.
  struct Case {
    std::string value;
    rune want;
    std::string log;
  } cases[] = {
      {"\"@\"", '@', ""},
      {"'@'", '@', ""},
      {"'\\t'", '\t', ""},
      {"\"\\\\t\"", '\t', ""},
      {"'\\\\'", 0, bad},
      {"\"\\\\\"", 0, bad},
      {"\"\\\\\\\\\"", '\\', ""},
      {"`\\\\`", '\\', ""},
      {"\"\\\\x41\"", 'A', ""},
      {"\"\\\\101\"", 'A', ""},
      {"\"\\\\u4e2d\"", 0x4E2D, ""},
      {"\"中\"", 0x4E2D, ""},
      {"\"\\\\\\\"\"", 0, bad},  // escaped quotation mark on the second reading
      {"\"\\\\'\"", 0, bad},
      {"\"\\\\z\"", 0, bad},
      {"\"\\xff\"", 0xFFFD, ""},
      {"\"ab\"", 'a', bad},
      {"\"\\\\u4e2dx\"", 0x4E2D, bad},
      {"\"\"", 0, bad},
      {"@", 0, bad + bad},
  };
  for (const Case& c : cases) {
    log::Capture capture;
    EXPECT_EQ(unquoteChar(c.value), c.want) << c.value;
    EXPECT_EQ(capture.text(), c.log) << c.value;
  }
}

TEST(ParseInt, BasesSignsAndLimits) {
  // The prefix selects the base, and a plain leading zero means octal: 017 is 8 + 7 = 15, and 08
  // is an error. Underscores may stand between digits or right after a prefix, never doubled or at
  // an end. Values out of range are clamped to the nearest limit; 18446744073709551616 is 2^64,
  // which would wrap to 0 in a 64-bit sum. Bad syntax outranks range, as the long number ending in
  // x shows.
  struct Case {
    std::string value;
    int64_t want;
    std::string reason;  // empty: no error
  } cases[] = {
      {"1", 1, ""},
      {"-1", -1, ""},
      {"+5", 5, ""},
      {"0x10", 16, ""},
      {"0X1f", 31, ""},
      {"-0x10", -16, ""},
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"017", 15, ""},
      {"0b101", 5, ""},
      {"0B1", 1, ""},
      {"0", 0, ""},
      {"-0", 0, ""},
      {"1_000", 1000, ""},
      {"0x_1f", 31, ""},
      {"0_7", 7, ""},
      {"9223372036854775807", INT64_MAX, ""},
      {"-9223372036854775808", INT64_MIN, ""},
      {"-0x8000000000000000", INT64_MIN, ""},
      {"9223372036854775808", INT64_MAX, "value out of range"},
      {"99999999999999999999", INT64_MAX, "value out of range"},
      {"18446744073709551616", INT64_MAX, "value out of range"},
      {"-9223372036854775809", INT64_MIN, "value out of range"},
      {"-99999999999999999999", INT64_MIN, "value out of range"},
      {"\"1\"", 0, "invalid syntax"},
      {"one", 0, "invalid syntax"},
      {"", 0, "invalid syntax"},
      {"+", 0, "invalid syntax"},
      {"08", 0, "invalid syntax"},
      {"0x", 0, "invalid syntax"},
      {"0b2", 0, "invalid syntax"},
      {"0x1g", 0, "invalid syntax"},
      {"1__0", 0, "invalid syntax"},
      {"_1", 0, "invalid syntax"},
      {"1_", 0, "invalid syntax"},
      {"0x_", 0, "invalid syntax"},
      {"1.5", 0, "invalid syntax"},
      {" 1", 0, "invalid syntax"},
      {"99999999999999999999x", 0, "invalid syntax"},
  };
  for (const Case& c : cases) {
    log::Capture capture;
    EXPECT_EQ(parseInt(c.value), c.want) << c.value;
    if (c.reason.empty()) {
      EXPECT_EQ(capture.text(), "") << c.value;
    } else {
      // The message shows the value in quotation marks with inner ones escaped. Only the case "1"
      // contains any, so it alone is spelled out by hand.
      std::string quoted = c.value == "\"1\"" ? "\"\\\"1\\\"\"" : "\"" + c.value + "\"";
      EXPECT_EQ(capture.text(), "无法读取整数 " + quoted + "：" + c.reason + "\n") << c.value;
    }
  }
}

// ---------------------------------------------------------------------------
// Keys and pairs

TEST(ReadStyles, EveryKeySetsItsField) {
  // key is what the style file says and field is the name used in Fields. They differ for the
  // lethead_ names, which set the heading fields, and for radical_simplify_flag.
  struct Case {
    const char* key;
    const char* field;
    char kind;  // c: character, t: text, i: integer
  } cases[] = {
      {"keyword", "keyword", 't'},
      {"arg_open", "arg_open", 'c'},
      {"arg_close", "arg_close", 'c'},
      {"actual", "actual", 'c'},
      {"encap", "encap", 'c'},
      {"escape", "escape", 'c'},
      {"level", "level", 'c'},
      {"quote", "quote", 'c'},
      {"page_compositor", "page_compositor", 't'},
      {"range_open", "range_open", 'c'},
      {"range_close", "range_close", 'c'},
      {"comment", "comment", 'c'},
      {"preamble", "preamble", 't'},
      {"postamble", "postamble", 't'},
      {"setpage_prefix", "setpage_prefix", 't'},
      {"setpage_suffix", "setpage_suffix", 't'},
      {"group_skip", "group_skip", 't'},
      {"headings_flag", "headings_flag", 'i'},
      {"lethead_flag", "headings_flag", 'i'},
      {"heading_prefix", "heading_prefix", 't'},
      {"lethead_prefix", "heading_prefix", 't'},
      {"heading_suffix", "heading_suffix", 't'},
      {"lethead_suffix", "heading_suffix", 't'},
      {"symhead_positive", "symhead_positive", 't'},
      {"symhead_negative", "symhead_negative", 't'},
      {"numhead_positive", "numhead_positive", 't'},
      {"numhead_negative", "numhead_negative", 't'},
      {"stroke_prefix", "stroke_prefix", 't'},
      {"stroke_suffix", "stroke_suffix", 't'},
      {"radical_prefix", "radical_prefix", 't'},
      {"radical_suffix", "radical_suffix", 't'},
      {"radical_simplify_flag", "radical_simplified_flag", 'i'},
      {"radical_simplified_prefix", "radical_simplified_prefix", 't'},
      {"radical_simplified_suffix", "radical_simplified_suffix", 't'},
      {"item_0", "item_0", 't'},
      {"item_1", "item_1", 't'},
      {"item_2", "item_2", 't'},
      {"item_01", "item_01", 't'},
      {"item_x1", "item_x1", 't'},
      {"item_12", "item_12", 't'},
      {"item_x2", "item_x2", 't'},
      {"delim_0", "delim_0", 't'},
      {"delim_1", "delim_1", 't'},
      {"delim_2", "delim_2", 't'},
      {"delim_n", "delim_n", 't'},
      {"delim_r", "delim_r", 't'},
      {"delim_t", "delim_t", 't'},
      {"encap_prefix", "encap_prefix", 't'},
      {"encap_infix", "encap_infix", 't'},
      {"encap_suffix", "encap_suffix", 't'},
      {"page_precedence", "page_precedence", 't'},
      {"line_max", "line_max", 'i'},
      {"indent_space", "indent_space", 't'},
      {"indent_length", "indent_length", 'i'},
      {"suffix_2p", "suffix_2p", 't'},
      {"suffix_3p", "suffix_3p", 't'},
      {"suffix_mp", "suffix_mp", 't'},
  };
  // The 54 fields listed in Fields plus the three lethead_ aliases. A new key needs a row here, a
  // higher count and, if it has a field of its own, an entry in Fields.
  EXPECT_EQ(std::size(cases), 57u);
  for (const Case& c : cases) {
    // Each value must differ from the default of its field, or Changes would return an empty
    // string and the case would fail.
    std::string value = c.kind == 'c' ? "'#'" : c.kind == 't' ? "\"v\"" : "7";
    std::string want = std::string(c.field) + "=" + (c.kind == 'c' ? "35" : c.kind == 't' ? "v" : "7");
    Result r = ReadText(std::string(c.key) + " " + value);
    EXPECT_EQ(r.changes, want) << c.key;
    EXPECT_EQ(r.log, "") << c.key;
  }
}

TEST(ReadStyles, Pairs) {
  const std::string bad = "invalid syntax\n";
  // Tokens are taken in twos, key then value, and an unknown key uses up its value too, so the
  // next pair is still read properly. A malformed value is stored as empty text or 0 instead of
  // leaving the default. When the value is missing altogether, text and character fields keep
  // their defaults, but an integer field is parsed from empty text, which gives 0 and a second
  // message.
  struct Case {
    std::string text;
    std::string changes;
    std::string log;
  } cases[] = {
      {"% only a comment\n  \n\t", "", ""},
      {"preamble \"\\\\begin{theindex}\n\\\\small\\n\"", "preamble=\\begin{theindex}\n\\small\n", ""},
      {"preamble abc", "preamble=", bad},
      {"delim_0 \"% \"", "delim_0=% ", ""},
      {"line_max 80% wide\nheadings_flag 1", "headings_flag=1;line_max=80", ""},
      {"headings_flag -1", "headings_flag=-1", ""},
      {"headings_flag 0x10", "headings_flag=16", ""},
      {"line_max \"1\"", "line_max=0", "无法读取整数 \"\\\"1\\\"\"：invalid syntax\n"},
      {"line_max one", "line_max=0", "无法读取整数 \"one\"：invalid syntax\n"},
      {"line_max 99999999999999999999", "line_max=9223372036854775807",
       "无法读取整数 \"99999999999999999999\"：value out of range\n"},
      {"escape '\\\\'", "escape=0", bad},
      {"quote \"\\\\\\\\\"", "quote=92", ""},
      {"level '|' encap '!'", "encap=33;level=124", ""},
      {"page_precedence \"nrRaA\"", "page_precedence=nrRaA", ""},
      {"keyword `\\idx` arg_open \"<\"", "arg_open=60;keyword=\\idx", ""},
      // keys are raw tokens
      {"\"preamble\" \"x\"", "", "忽略未知格式 \"preamble\"\n"},
      {"Preamble \"x\"", "", "忽略未知格式 Preamble\n"},
      {"radical_simplified_flag 0", "", "忽略未知格式 radical_simplified_flag\n"},
      {"radical_simplify_flag 0", "radical_simplified_flag=0", ""},
      {"\xEF\xBB\xBFpreamble \"x\" delim_r \"-\"", "delim_r=-", "忽略未知格式 \xEF\xBB\xBFpreamble\n"},
      {"nokey \"x\" delim_t \".\"", "delim_t=.", "忽略未知格式 nokey\n"},
      // a later pair for the same field wins
      {"heading_prefix \"a\" lethead_prefix \"b\"", "heading_prefix=b", ""},
      {"lethead_prefix \"b\" heading_prefix \"a\"", "heading_prefix=a", ""},
      {"lethead_flag 1 headings_flag -1", "headings_flag=-1", ""},
      // a key as the last token
      {"delim_n \"; \" group_skip", "delim_n=; ", "格式文件不完整\n"},
      {"arg_open", "", "格式文件不完整\n"},
      {"indent_length", "indent_length=0", "格式文件不完整\n无法读取整数 \"\"：invalid syntax\n"},
      {"nokey", "", "格式文件不完整\n忽略未知格式 nokey\n"},
  };
  for (const Case& c : cases) {
    // Three bytes at a time puts keys, values and escapes across several reads; fields and
    // messages must be the same as for one read.
    for (size_t max_read : {size_t{3}, SIZE_MAX}) {
      Result r = ReadText(c.text, max_read);
      EXPECT_EQ(r.changes, c.changes) << c.text;
      EXPECT_EQ(r.log, c.log) << c.text;
    }
  }
}

TEST(ReadStyles, StreamErrorsAreLoggedOnceWhereverTheyCome) {
  const std::string read_error = "read broken.ist: Input/output error\n";
  const std::string too_long = "格式文件中的记号过长（连同前面的空白和注释超过 65536 字节）\n";
  // One byte over the limit, the shortest token that is refused.
  const std::string big(kMaxStyleToken + 1, 'x');
  // The order of the messages shows which token met the error. In "preamble \"x\" delim_0" the end
  // of delim_0 can only be found by reading on, so the read error is logged before the missing
  // value. In "preamble " the space has already ended the key, so the missing value is noticed
  // first. A last value such as 12 is stored even though the error arrives with it.
  struct Case {
    std::string name;
    std::string text;
    bool fail;  // read error after the text
    std::string changes;
    std::string log;
  } cases[] = {
      {"with the last key", "preamble \"x\" delim_0", true, "preamble=x", read_error + "格式文件不完整\n"},
      {"with the last value", "preamble \"x\" line_max 12", true, "line_max=12;preamble=x", read_error},
      {"while a value is looked for", "preamble ", true, "", "格式文件不完整\n" + read_error},
      {"while a key is looked for", "preamble \"x\"", true, "preamble=x", read_error},
      {"long value", "preamble " + big, false, "", "格式文件不完整\n" + too_long},
      {"long key", "preamble \"x\" " + big + " \"y\"", false, "preamble=x", too_long},
  };
  for (const Case& c : cases) {
    InputStyle input = NewInputStyle();
    OutputStyle output = NewOutputStyle();
    log::Capture capture;
    // Only the failing reader produces a read error. The cases with an overlong token come from an
    // ordinary reader and fail through the limit alone.
    if (c.fail) {
      FailingReader src(c.text);
      ReadStyles(src, input, output);
    } else {
      StringReader src(c.text);
      ReadStyles(src, input, output);
    }
    EXPECT_EQ(Changes(input, output), c.changes) << c.name;
    EXPECT_EQ(capture.text(), c.log) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Style files

// Passes bytes through but turns "X" into "e", and counts resets.
class SpyDecoder : public Decoder {
 public:
  void Reset() override { ++resets; }
  // Works byte by byte and holds nothing back between calls, so it doesn't matter how the input is
  // divided.
  void Decode(std::string_view in, bool, std::string* out) override {
    for (char c : in) out->push_back(c == 'X' ? 'e' : c);
  }
  std::string_view Name() const override { return "utf-8"; }
  int resets = 0;
};

// Options as NewStyles needs them: besides the name there must be a decoder, through which the
// file's bytes are read.
StyleOptions Utf8Style(std::string name) {
  StyleOptions o;
  o.style = std::move(name);
  ConverterPair pair;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't be used
  // in a function that returns one.
  EXPECT_TRUE(FindEncoding("utf-8", &pair));
  o.style_decoder = pair.decoder;
  return o;
}

TEST(NewStyles, NoStyleFileGivesTheDefaults) {
  StyleOptions o = Utf8Style("");
  auto [input, output] = NewStyles(o);
  EXPECT_EQ(Changes(input, output), "");
  EXPECT_EQ(o.style, "");
}

TEST(NewStyles, DefaultExtension) {
  TempDir dir;
  // ".ist" is added only when the last part of the path has no extension. The dot in dir.d belongs
  // to the folder, so dir.d/name still becomes dir.d/name.ist, while x.mst and y.sty are opened as
  // given.
  struct Case {
    std::string file;  // created in the folder
    std::string name;  // given as the style
    std::string opened;
  } cases[] = {
      {"mystyle.ist", "mystyle", "mystyle.ist"},
      {"dir.d/name.ist", "dir.d/name", "dir.d/name.ist"},
      {"x.mst", "x.mst", "x.mst"},
      {"y.sty", "y.sty", "y.sty"},
  };
  for (const Case& c : cases) {
    // Each file holds its own name as delim_t, so the setting proves which file was read.
    dir.Write(c.file, "delim_t \"" + c.file + "\"");
    StyleOptions o = Utf8Style(dir.path() + "/" + c.name);
    auto [input, output] = NewStyles(o);
    // NewStyles writes the path it opened back into the options.
    EXPECT_EQ(o.style, dir.path() + "/" + c.opened);
    EXPECT_EQ(output.delim_t, c.file);
  }
}

TEST(NewStyles, ReadsThroughTheResetStyleDecoder) {
  TempDir dir;
  // The keys are spelled with X for e, so they are recognized only if the bytes really pass
  // through the spy decoder; read directly, both would be unknown.
  std::string path = dir.Write("s.ist", "prXamblX \"a\"\npage_precedence \"nrRaA\"");
  StyleOptions o;
  o.style = path;
  // The test keeps its own shared pointer to look at the count after the options have been used.
  auto spy = std::make_shared<SpyDecoder>();
  o.style_decoder = spy;
  auto [input, output] = NewStyles(o);
  EXPECT_EQ(output.preamble, "a");
  EXPECT_EQ(output.page_precedence, "nrRaA");
  EXPECT_EQ(spy->resets, 1);
}

TEST(NewStyles, MstNextToTheIndex) {
  TempDir dir;
  dir.Write("book.mst", "heading_prefix \"\\\\textbf{\"");
  Options options = NewOptions();
  // Only book.mst exists in the folder. The index itself is never written, since parsing derives
  // the style name from its path alone.
  ASSERT_EQ(parse(options, {dir.path() + "/book.idx"}), ParseStatus::OK);
  EXPECT_EQ(options.style.style, dir.path() + "/book.mst");
  auto [input, output] = NewStyles(options.style);
  EXPECT_EQ(options.style.style, dir.path() + "/book.mst");
  EXPECT_EQ(output.heading_prefix, "\\textbf{");
}

TEST(NewStyles, ReadErrorOfTheFileIsLogged) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder opens as a file only on POSIX systems (on Windows its opening fails, which is fatal)";
#else
  TempDir dir;
  // A folder can be opened for reading on POSIX, but reading from it fails. That separates a read
  // error, which is logged and leaves the defaults, from a failed opening, which is fatal.
  std::filesystem::create_directory(dir.path() + "/folder.ist");
  StyleOptions o = Utf8Style(dir.path() + "/folder");
  log::Capture capture;
  auto [input, output] = NewStyles(o);
  EXPECT_EQ(capture.text(), "read " + dir.path() + "/folder.ist: Is a directory\n");
  EXPECT_EQ(Changes(input, output), "");
#endif
}

TEST(NewStylesDeathTest, MissingFile) {
  StyleOptions o = Utf8Style("/nonexistent-hzs-folder/none");
  // The call runs in a child process, so its exit doesn't end the test program. The pattern is
  // anchored at both ends and allows no further output on standard error.
  EXPECT_EXIT(NewStyles(o), testing::ExitedWithCode(1), "^找不到格式文件。\n$");
}

TEST(NewStylesDeathTest, FileThatCannotBeOpened) {
#ifdef _WIN32
  GTEST_SKIP() << "a socket that exists but cannot be opened: POSIX only";
#else
  TempDir dir;
  // A socket exists for a status query but cannot be opened, even by root.
  std::string path = dir.path() + "/sock.ist";
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path is a short array of fixed size, so a long temporary folder must stop the test before
  // the copy. The strict comparison leaves room for the final zero, which the zeroed addr
  // supplies.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  // Binding is what creates the socket's entry in the folder; until then the path doesn't exist
  // and the test would meet the missing-file message instead.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  StyleOptions o = Utf8Style(path);
  EXPECT_EXIT(NewStyles(o), testing::ExitedWithCode(1), "^open .*/sock\\.ist: No such device or address\n$");
  ::close(fd);
#endif
}

TEST(NewStyles, FoundThroughKpsewhich) {
#ifdef _WIN32
  GTEST_SKIP() << "a shell script as kpsewhich: POSIX only (the lookup is tested with a built stand-in in FindFile)";
#else
  TempDir dir;
  std::string found = dir.Write("tree/viakpse.ist", "delim_r \"~\"");
  std::string args = dir.path() + "/args";
  std::string script = dir.Write("bin/kpsewhich",
                                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + args +
                                     "\n[ \"$1\" = viakpse.ist ] && echo " + found + "\n");
  ::chmod(script.c_str(), 0755);
  const char* old = ::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string old_path = old ? old : "";
  ::setenv("PATH", (dir.path() + "/bin:" + old_path).c_str(), 1);

  // A bare name with no such file in the current folder, so the lookup has to go on to kpsewhich.
  // The script's folder comes first in PATH and wins over an installed one.
  StyleOptions o = Utf8Style("viakpse");
  auto [input, output] = NewStyles(o);

  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(o.style, found);
  EXPECT_EQ(output.delim_r, "~");
  std::ifstream in(args);
  std::string asked((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds the arguments of the latest call, since each call overwrites it: exactly one
  // argument, with the extension already added.
  EXPECT_EQ(asked, "viakpse.ist\n");
#endif
}

}  // namespace
}  // namespace hanzisorter
