// The input-syntax and output-text records with their defaults, and the
// style-file reader that overrides them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "index.h"

namespace hanzisorter {

class ByteReader;
struct Error;
struct StyleOptions;

struct InputStyle {
  std::string keyword = "\\indexentry";
  rune arg_open = '{';
  rune arg_close = '}';
  rune actual = '@';
  rune encap = '|';
  rune escape = '\\';
  rune level = '!';
  rune quote = '"';
  std::string page_compositor = "-";
  rune range_open = '(';
  rune range_close = ')';
  rune comment = '%';
};

struct OutputStyle {
  std::string preamble = "\\begin{theindex}\n";
  std::string postamble = "\n\n\\end{theindex}\n";
  std::string setpage_prefix = "\n  \\setcounter{page}{";
  std::string setpage_suffix = "}\n";
  std::string group_skip = "\n\n  \\indexspace\n";
  int64_t headings_flag = 0;
  std::string heading_prefix;
  std::string heading_suffix;
  std::string symhead_positive = "Symbols";
  std::string symhead_negative = "symbols";
  std::string numhead_positive = "Numbers";
  std::string numhead_negative = "numbers";
  std::string stroke_prefix;
  std::string stroke_suffix = " 画";
  std::string radical_prefix;
  std::string radical_suffix = "部";
  int64_t radical_simplified_flag = 1;
  std::string radical_simplified_prefix = "（";
  std::string radical_simplified_suffix = "）";
  std::string item_0 = "\n  \\item ";
  std::string item_1 = "\n    \\subitem ";
  std::string item_2 = "\n      \\subsubitem ";
  std::string item_01 = "\n    \\subitem ";
  std::string item_x1 = "\n    \\subitem ";
  std::string item_12 = "\n      \\subsubitem ";
  std::string item_x2 = "\n      \\subsubitem ";
  std::string delim_0 = ", ";
  std::string delim_1 = ", ";
  std::string delim_2 = ", ";
  std::string delim_n = ", ";
  std::string delim_r = "--";
  std::string delim_t;
  std::string encap_prefix = "\\";
  std::string encap_infix = "{";
  std::string encap_suffix = "}";
  std::string page_precedence = "rnaRA";
  int64_t line_max = 72;
  std::string indent_space = "\t\t";
  int64_t indent_length = 16;
  std::string suffix_2p;
  std::string suffix_3p;
  std::string suffix_mp;
};

InputStyle NewInputStyle();
OutputStyle NewOutputStyle();

// Makes the default records and, when a style file is named, finds it,
// reads it and overrides their fields. Replaces `options.style` by the path
// it opened. Ends the run when the file cannot be found or opened.
std::pair<InputStyle, OutputStyle> NewStyles(StyleOptions& options);

// The style file that NewStyles opens for the name `style`: ".ist" added
// where the name has no extension, found directly or through kpsewhich;
// empty when there is none or it cannot be found.
std::string StyleFile(const std::string& style);

// The pieces of the style-file reader.

// The most text the tokenizer holds at once: a token together with the
// white space and comments before it.
inline constexpr size_t kMaxStyleToken = 65536;

// One step of the tokenizer over the unconsumed text. No token with
// `consumed` 0 asks for more text (never when `at_end`); no token when
// `at_end` means the text holds no further token.
struct StyleScan {
  size_t consumed = 0;
  std::optional<std::string_view> token;
};
StyleScan ScanStyleTokens(std::string_view data, bool at_end);

// The tokens of a decoded style file, one per call. A read error, or a
// token that does not fit into kMaxStyleToken bytes, ends the stream and
// stays recorded in Err(); a read error still lets the text read before it
// give its last token.
class StyleTokenStream {
 public:
  explicit StyleTokenStream(ByteReader& src);
  // The next token, valid until the next call, or none at the end.
  std::optional<std::string_view> Next();
  const Error* Err() const { return err_; }

 private:
  bool Fill();

  ByteReader& src_;
  std::string buf_;
  size_t pos_ = 0;  // start of the unconsumed text in buf_
  bool at_end_ = false;
  bool done_ = false;
  const Error* err_ = nullptr;
};

// Reads `key value` pairs from decoded style text into the two records,
// logging unknown keys, bad values and stream errors.
void ReadStyles(ByteReader& src, InputStyle& input, OutputStyle& output);

// A text value: one quoted literal ("...", '...' or `...`). Logs
// "invalid syntax" and gives the empty text when the value is not one.
std::string unquote(std::string_view value);
// A character value: a text value read once more as one character or
// escape. Gives 0 when it holds none.
rune unquoteChar(std::string_view value);
// An integer value with an optional sign and base prefix. Gives 0 on a
// syntax error and the nearest limit on overflow, logging either.
int64_t parseInt(std::string_view value);

}  // namespace hanzisorter
