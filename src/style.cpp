#include "style.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "encoding.h"
#include "encodingcheck.h"
#include "error.h"
#include "kpathsea/kpathsea.h"
#include "log.h"
#include "options.h"
#include "platform/platform.h"
#include "utf8.h"

namespace hanzisorter {

InputStyle NewInputStyle() { return InputStyle{}; }
OutputStyle NewOutputStyle() { return OutputStyle{}; }

// ---------------------------------------------------------------------------
// Tokens

namespace {

// The first position that is neither white space nor inside a comment. A
// comment without its line feed runs to the end of `data`.
size_t SkipSpaceAndComments(std::string_view data) {
  size_t i = 0;
  while (i < data.size()) {
    if (data[i] == '%') {
      size_t lf = data.find('\n', i);
      i = lf == std::string_view::npos ? data.size() : lf + 1;
      continue;
    }
    DecodedRune d = DecodeRune(data.substr(i));
    if (!IsSpace(d.r)) break;
    i += d.size;
  }
  return i;
}

// The end of the quoted token that starts at `start`, or npos. A backslash
// passes over the byte after it: that is enough, as no byte of a multi-byte
// character is a quote or a backslash.
size_t QuotedEnd(std::string_view data, size_t start) {
  char quote = data[start];
  for (size_t i = start + 1; i < data.size(); ++i) {
    if (data[i] == '\\') {
      ++i;
    } else if (data[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the bare token that starts at `start`, or npos when its end is
// not in `data`.
size_t BareEnd(std::string_view data, size_t start) {
  size_t i = start;
  while (i < data.size()) {
    if (data[i] == '%') return i;
    DecodedRune d = DecodeRune(data.substr(i));
    if (IsSpace(d.r)) return i;
    i += d.size;
  }
  return std::string_view::npos;
}

}  // namespace

StyleScan ScanStyleTokens(std::string_view data, bool at_end) {
  size_t start = SkipSpaceAndComments(data);
  if (start == data.size()) {
    // Only white space and comments: at the end they give no token;
    // before it, the next token may still follow.
    if (at_end) return {data.size(), std::nullopt};
    return {};
  }
  char c = data[start];
  size_t end = (c == '"' || c == '\'' || c == '`') ? QuotedEnd(data, start) : BareEnd(data, start);
  if (end == std::string_view::npos) {
    if (!at_end) return {};
    end = data.size();  // an unterminated token runs to the end of the text
  }
  return {end, data.substr(start, end - start)};
}

namespace {

const Error token_too_long{"格式文件中的记号过长（连同前面的空白和注释超过 65536 字节）"};

// The buffer holds a few bytes beyond the limit, so that a bare token of
// the largest size can see the character that ends it.
constexpr size_t kStyleBufferSize = kMaxStyleToken + 4;
constexpr size_t kStyleReadSize = 4096;

}  // namespace

StyleTokenStream::StyleTokenStream(ByteReader& src) : src_(src) {}

std::optional<std::string_view> StyleTokenStream::Next() {
  while (!done_) {
    std::string_view pending = std::string_view(buf_).substr(pos_);
    StyleScan scan = ScanStyleTokens(pending, at_end_);
    if (scan.token) {
      size_t end = static_cast<size_t>(scan.token->data() - pending.data()) + scan.token->size();
      if (end > kMaxStyleToken) break;
      pos_ += scan.consumed;
      return scan.token;
    }
    if (at_end_) {
      done_ = true;
      return std::nullopt;
    }
    pos_ += scan.consumed;
    if (!Fill()) break;
  }
  if (!done_) {
    err_ = &token_too_long;
    done_ = true;
  }
  return std::nullopt;
}

// Appends more text behind the unconsumed rest. False when the rest already
// fills the buffer, so the token in it is too long.
bool StyleTokenStream::Fill() {
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  if (old >= kStyleBufferSize) return false;
  size_t want = std::min(kStyleReadSize, kStyleBufferSize - old);
  buf_.resize(old + want);
  size_t got = 0;
  const Error* err = src_.Read(buf_.data() + old, want, &got);
  buf_.resize(old + got);
  if (err) {
    // After a read error the text already read still gives its tokens.
    at_end_ = true;
    if (err != EndOfData) err_ = err;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Values

namespace {

void LogSyntaxError() { log::Println({"invalid syntax"}); }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool IsScalarValue(uint32_t v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

struct Escape {
  bool ok = false;
  bool is_byte = false;  // octal and hex escapes stand for one byte
  rune value = 0;
  size_t size = 0;  // bytes of the sequence, the backslash included
};

// Reads the escape sequence at the start of `s`, which begins with a
// backslash. `quote` is the one quote character that may be escaped there,
// or 0 when neither may.
Escape ReadEscape(std::string_view s, char quote) {
  Escape e;
  if (s.size() < 2) return e;
  char c = s[1];
  rune simple = -1;
  switch (c) {
    case 'a': simple = 0x07; break;
    case 'b': simple = 0x08; break;
    case 'f': simple = 0x0C; break;
    case 'n': simple = 0x0A; break;
    case 'r': simple = 0x0D; break;
    case 't': simple = 0x09; break;
    case 'v': simple = 0x0B; break;
    case '\\': simple = '\\'; break;
    case '"':
    case '\'':
      if (c == quote) simple = c;
      break;
    default: break;
  }
  if (simple >= 0) return {true, false, simple, 2};

  size_t digits = 0;
  uint32_t base = 16;
  if (c == 'x') {
    digits = 2;
  } else if (c == 'u') {
    digits = 4;
  } else if (c == 'U') {
    digits = 8;
  } else if (c >= '0' && c <= '7') {
    digits = 3;
    base = 8;
  } else {
    return e;
  }
  size_t first = base == 8 ? 1 : 2;  // octal digits start right after the backslash
  if (s.size() < first + digits) return e;
  uint32_t v = 0;
  for (size_t i = first; i < first + digits; ++i) {
    int d = DigitValue(s[i]);
    if (static_cast<uint32_t>(d) >= base) return e;
    v = v * base + static_cast<uint32_t>(d);
  }
  bool is_byte = c == 'x' || base == 8;
  if (is_byte ? v > 255 : !IsScalarValue(v)) return e;
  return {true, is_byte, static_cast<rune>(v), first + digits};
}

// Reads `s` as one quoted literal that makes up all of it.
bool UnquoteLiteral(std::string_view s, std::string* out) {
  if (s.size() < 2) return false;
  char quote = s[0];
  if (quote == '`') {
    if (s.find('`', 1) != s.size() - 1) return false;
    for (char c : s.substr(1, s.size() - 2))
      if (c != '\r') out->push_back(c);
    return true;
  }
  if (quote != '"' && quote != '\'') return false;
  size_t chars = 0;
  size_t i = 1;
  while (i < s.size() && s[i] != quote) {
    if (quote == '\'' && chars == 1) return false;  // one character only
    if (s[i] == '\n') return false;
    if (s[i] == '\\') {
      Escape e = ReadEscape(s.substr(i), quote);
      if (!e.ok) return false;
      if (e.is_byte) {
        out->push_back(static_cast<char>(e.value));
      } else {
        AppendRune(out, e.value);
      }
      i += e.size;
    } else {
      DecodedRune d = DecodeRune(s.substr(i));
      if (d.r == RuneError && d.size == 1) {
        AppendRune(out, RuneError);
      } else {
        out->append(s.substr(i, d.size));
      }
      i += d.size;
    }
    ++chars;
  }
  if (i + 1 != s.size()) return false;  // unterminated, or text after the closing quote
  return quote == '"' || chars == 1;
}

// Reads the first character of a text value, or the escape sequence it
// begins with. False when there is none.
bool ReadChar(std::string_view s, rune* r, size_t* size) {
  if (s.empty()) return false;
  if (s[0] == '\\') {
    Escape e = ReadEscape(s, 0);
    if (!e.ok) return false;
    *r = e.value;
    *size = e.size;
    return true;
  }
  DecodedRune d = DecodeRune(s);
  *r = d.r;
  *size = d.size;
  return true;
}

enum class IntError { NONE, SYNTAX, RANGE };

// The digits of an integer after its base prefix, or after the leading zero
// of an octal number; `prefixed` says whether there was one.
struct Digits {
  std::string_view text;
  uint32_t base = 10;
  bool prefixed = false;
};

Digits SplitBase(std::string_view s) {
  if (s[0] != '0') return {s, 10, false};
  if (s.size() >= 3) {
    switch (s[1]) {
      case 'x':
      case 'X': return {s.substr(2), 16, true};
      case 'o':
      case 'O': return {s.substr(2), 8, true};
      case 'b':
      case 'B': return {s.substr(2), 2, true};
      default: break;
    }
  }
  return {s.substr(1), 8, true};
}

IntError ParseInt64(std::string_view s, int64_t* out) {
  *out = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return IntError::SYNTAX;
  Digits d = SplitBase(s);
  uint64_t n = 0;
  bool overflow = false;
  for (size_t i = 0; i < d.text.size(); ++i) {
    char c = d.text[i];
    if (c == '_') {
      // Between two digits, or between the prefix and the first digit.
      bool after_ok = i > 0 ? d.text[i - 1] != '_' : d.prefixed;
      bool before_ok = i + 1 < d.text.size() && d.text[i + 1] != '_';
      if (!after_ok || !before_ok) return IntError::SYNTAX;
      continue;
    }
    uint32_t digit = static_cast<uint32_t>(DigitValue(c));
    if (digit >= d.base) return IntError::SYNTAX;
    if (n > (UINT64_MAX - digit) / d.base) overflow = true;
    n = n * d.base + digit;
  }
  constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
  if (!negative) {
    if (overflow || n >= kMinMagnitude) {
      *out = INT64_MAX;
      return IntError::RANGE;
    }
    *out = static_cast<int64_t>(n);
  } else {
    if (overflow || n > kMinMagnitude) {
      *out = INT64_MIN;
      return IntError::RANGE;
    }
    *out = n == kMinMagnitude ? INT64_MIN : -static_cast<int64_t>(n);
  }
  return IntError::NONE;
}

// `s` in double quotes, with quotes, backslashes and control bytes escaped
// so that the log line shows exactly which text was read.
std::string QuoteForLog(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': q += "\\\""; break;
      case '\\': q += "\\\\"; break;
      case '\n': q += "\\n"; break;
      case '\r': q += "\\r"; break;
      case '\t': q += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          q += "\\x";
          q += kHex[c >> 4];
          q += kHex[c & 0xF];
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  q += '"';
  return q;
}

}  // namespace

std::string unquote(std::string_view value) {
  // A double-quoted value may span lines and keeps its line breaks.
  std::string joined;
  if (!value.empty() && value[0] == '"' && value.find('\n') != std::string_view::npos) {
    for (char c : value) {
      if (c == '\n') {
        joined += "\\n";
      } else {
        joined += c;
      }
    }
    value = joined;
  }
  std::string out;
  if (!UnquoteLiteral(value, &out)) {
    LogSyntaxError();
    return {};
  }
  return out;
}

rune unquoteChar(std::string_view value) {
  std::string text = unquote(value);
  rune r = 0;
  size_t size = 0;
  if (!ReadChar(text, &r, &size)) {
    LogSyntaxError();
    return 0;
  }
  if (size < text.size()) LogSyntaxError();  // the first character is kept
  return r;
}

int64_t parseInt(std::string_view value) {
  int64_t n = 0;
  switch (ParseInt64(value, &n)) {
    case IntError::NONE: break;
    case IntError::SYNTAX: log::Printf("无法读取整数 %s：invalid syntax", {QuoteForLog(value)}); break;
    case IntError::RANGE: log::Printf("无法读取整数 %s：value out of range", {QuoteForLog(value)}); break;
  }
  return n;
}

// ---------------------------------------------------------------------------
// Keys

namespace {

// A style-file key and the one field it sets.
struct StyleKey {
  std::string_view key;
  rune InputStyle::*in_char = nullptr;
  std::string InputStyle::*in_text = nullptr;
  std::string OutputStyle::*out_text = nullptr;
  int64_t OutputStyle::*out_int = nullptr;
};

constexpr StyleKey Key(std::string_view key, rune InputStyle::*field) {
  StyleKey k{key};
  k.in_char = field;
  return k;
}
constexpr StyleKey Key(std::string_view key, std::string InputStyle::*field) {
  StyleKey k{key};
  k.in_text = field;
  return k;
}
constexpr StyleKey Key(std::string_view key, std::string OutputStyle::*field) {
  StyleKey k{key};
  k.out_text = field;
  return k;
}
constexpr StyleKey Key(std::string_view key, int64_t OutputStyle::*field) {
  StyleKey k{key};
  k.out_int = field;
  return k;
}

using I = InputStyle;
using O = OutputStyle;

constexpr StyleKey kStyleKeys[] = {
    Key("keyword", &I::keyword),
    Key("arg_open", &I::arg_open),
    Key("arg_close", &I::arg_close),
    Key("actual", &I::actual),
    Key("encap", &I::encap),
    Key("escape", &I::escape),
    Key("level", &I::level),
    Key("quote", &I::quote),
    Key("page_compositor", &I::page_compositor),
    Key("range_open", &I::range_open),
    Key("range_close", &I::range_close),
    Key("comment", &I::comment),

    Key("preamble", &O::preamble),
    Key("postamble", &O::postamble),
    Key("setpage_prefix", &O::setpage_prefix),
    Key("setpage_suffix", &O::setpage_suffix),
    Key("group_skip", &O::group_skip),
    Key("headings_flag", &O::headings_flag),
    Key("lethead_flag", &O::headings_flag),
    Key("heading_prefix", &O::heading_prefix),
    Key("lethead_prefix", &O::heading_prefix),
    Key("heading_suffix", &O::heading_suffix),
    Key("lethead_suffix", &O::heading_suffix),
    Key("symhead_positive", &O::symhead_positive),
    Key("symhead_negative", &O::symhead_negative),
    Key("numhead_positive", &O::numhead_positive),
    Key("numhead_negative", &O::numhead_negative),
    Key("stroke_prefix", &O::stroke_prefix),
    Key("stroke_suffix", &O::stroke_suffix),
    Key("radical_prefix", &O::radical_prefix),
    Key("radical_suffix", &O::radical_suffix),
    Key("radical_simplify_flag", &O::radical_simplified_flag),
    Key("radical_simplified_prefix", &O::radical_simplified_prefix),
    Key("radical_simplified_suffix", &O::radical_simplified_suffix),
    Key("item_0", &O::item_0),
    Key("item_1", &O::item_1),
    Key("item_2", &O::item_2),
    Key("item_01", &O::item_01),
    Key("item_x1", &O::item_x1),
    Key("item_12", &O::item_12),
    Key("item_x2", &O::item_x2),
    Key("delim_0", &O::delim_0),
    Key("delim_1", &O::delim_1),
    Key("delim_2", &O::delim_2),
    Key("delim_n", &O::delim_n),
    Key("delim_r", &O::delim_r),
    Key("delim_t", &O::delim_t),
    Key("encap_prefix", &O::encap_prefix),
    Key("encap_infix", &O::encap_infix),
    Key("encap_suffix", &O::encap_suffix),
    Key("page_precedence", &O::page_precedence),
    Key("line_max", &O::line_max),
    Key("indent_space", &O::indent_space),
    Key("indent_length", &O::indent_length),
    Key("suffix_2p", &O::suffix_2p),
    Key("suffix_3p", &O::suffix_3p),
    Key("suffix_mp", &O::suffix_mp),
};
static_assert(std::size(kStyleKeys) == 57);

// Keys are matched against the raw token: a quoted key is unknown.
const StyleKey* FindKey(std::string_view token) {
  for (const StyleKey& k : kStyleKeys)
    if (k.key == token) return &k;
  return nullptr;
}

// Converts the value by the key's kind and stores it. A missing value keeps
// a character or text field; an integer field reads it as empty text.
void Store(const StyleKey& k, std::optional<std::string_view> value, InputStyle& input, OutputStyle& output) {
  if (k.out_int) {
    output.*k.out_int = parseInt(value.value_or(""));
    return;
  }
  if (!value) return;
  if (k.in_char) {
    input.*k.in_char = unquoteChar(*value);
  } else if (k.in_text) {
    input.*k.in_text = unquote(*value);
  } else {
    output.*k.out_text = unquote(*value);
  }
}

}  // namespace

void ReadStyles(ByteReader& src, InputStyle& input, OutputStyle& output) {
  StyleTokenStream tokens(src);
  // The stream keeps its error once it has one; it is logged once, wherever
  // it turns up, also when it ends the stream while a key is looked for.
  bool reported = false;
  auto report = [&] {
    if (tokens.Err() && !reported) {
      log::Println({tokens.Err()});
      reported = true;
    }
  };
  for (;;) {
    std::optional<std::string_view> key_token = tokens.Next();
    report();
    if (!key_token) return;
    std::string key(*key_token);  // the value's token replaces the buffer
    std::optional<std::string_view> value = tokens.Next();
    if (!value) log::Println({"格式文件不完整"});
    report();
    if (const StyleKey* k = FindKey(key)) {
      Store(*k, value, input, output);
    } else {
      log::Printf("忽略未知格式 %s\n", {key});
    }
  }
}

std::string StyleFile(const std::string& style) {
  if (style.empty()) return "";
  return kpathsea::FindFile(HasExt(style) ? style : style + ".ist");
}

std::pair<InputStyle, OutputStyle> NewStyles(StyleOptions& options) {
  InputStyle input = NewInputStyle();
  OutputStyle output = NewOutputStyle();
  if (options.style.empty()) return {std::move(input), std::move(output)};

  options.style = StyleFile(options.style);
  if (options.style.empty()) log::Fatalln({"找不到格式文件。"});

  int fd = platform::OpenRead(options.style);
  if (fd < 0) log::Fatalln({SystemErrorText("open", options.style, errno)});
  FdReader file(fd, options.style);
  std::string_view encoding = options.style_decoder ? options.style_decoder->Name() : "utf-8";
  if (encoding == "utf-8") SkipBom(fd);
  if (options.style_decoder) {
    options.style_decoder->Reset();
    DecodingReader decoded(file, *options.style_decoder);
    ReadStyles(decoded, input, output);
  } else {
    ReadStyles(file, input, output);  // no decoder: the file is UTF-8
  }
  // Style files are small: each is checked whole for bytes not in its
  // encoding.
  ReportInvalidBytes({fd, 0}, options.style, encoding, "-senc");
  ::close(fd);
  return {std::move(input), std::move(output)};
}

}  // namespace hanzisorter
