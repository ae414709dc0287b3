// The input-syntax and output-text records with their defaults, and the
// style-file reader that overrides them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "index.h"

namespace hanzisorter {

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

}  // namespace hanzisorter
