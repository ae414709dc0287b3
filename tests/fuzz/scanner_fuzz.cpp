// The entry scanner over arbitrary bytes, with the default input style and
// with hostile ones (equal characters for several fields, an empty keyword,
// an empty page compositor, line feeds, U+0000 and U+FFFD as syntax
// characters). The scanner reads its text in arbitrary pieces and is
// checked call by call against a plain model of the entry syntax that
// reads one character at a time from the whole text: the same entries,
// errors and line numbers (the line an entry began on included), through
// the same recovery as the reading loop, and whether bytes that are not
// UTF-8 were seen.
//
// Input: a mode byte (bit 0: -c; 0x80 and above: a hostile style, whose
// twelve bytes follow the seed), a seed for the pieces, then the index.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "input.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter::fuzz {
namespace {

constexpr rune kAlphabet[] = {'{', '}', '@', '|', '\\', '!', '"', '(', ')', '%', '-', ' ', '\n', 0, 0xFFFD, 0x4E2D};
constexpr std::string_view kKeywords[] = {"\\indexentry", "", "k", "中文", "\xff", "\\", "{", "\\indexentry{"};
constexpr std::string_view kCompositors[] = {"-", "", "--", "中", "{", "\xff", " ", "i"};

// Takes one byte per field off the front of the input, so two fields can draw the same character.
// The byte 18 gives 18 % 16 = 2, which is '@'. Once the input has run out TakeByte returns 0, and
// every remaining field gets the first element of its table.
InputStyle HostileStyle(std::string_view* data) {
  InputStyle s;
  rune* chars[] = {&s.arg_open, &s.arg_close, &s.actual, &s.encap, &s.escape,
                   &s.level, &s.quote, &s.range_open, &s.range_close, &s.comment};
  for (rune* c : chars) *c = kAlphabet[TakeByte(data) % std::size(kAlphabet)];
  s.keyword = kKeywords[TakeByte(data) % std::size(kKeywords)];
  s.page_compositor = kCompositors[TakeByte(data) % std::size(kCompositors)];
  return s;
}

// What one call gave: the error, the line after it, the line the entry
// began on (after a syntax error), and the entry.
struct Result {
  const Error* err = nullptr;
  int64_t line = 0;
  int64_t start = 0;
  std::string input;
  std::vector<std::pair<std::string, std::string>> levels;
  std::string encap;
  RangeType rangetype = PAGE_UNKNOWN;
  std::vector<std::pair<int32_t, int64_t>> numbers;

  // Errors compare by pointer, so both sides must return the very same error object and not just
  // the same kind of failure.
  bool operator==(const Result&) const = default;
};

// The entry syntax, one character at a time over the decoded text.
class Model {
 public:
  // Keeps a reference to the style, which must therefore outlive the model.
  Model(std::string_view data, const InputStyle& style, bool compress)
      : text_(DecodeAll(data)), style_(style), compress_(compress) {}

  Result Scan() {
    Result r;
    at_line_start_ = false;
    r.err = ScanEntry(&r);
    r.line = line_;
    if (r.err) r = Result{r.err, r.line, r.err == ScanSyntaxError ? start_ : 0};
    return r;
  }

  // The recovery after a syntax error: the rest of the line is skipped
  // unless the error left the reading at a line's start. True unless the
  // text ended.
  bool Recover() { return at_line_start_ || SkipLine(); }

  // The recovery of a comment; true when a line feed was found.
  bool SkipLine() {
    // The line is counted before the search, so the count goes up even when the text ends without
    // a line feed. The caller compares line numbers in that case too.
    ++line_;
    last_ = -1;
    while (pos_ < text_.size())
      if (text_[pos_++] == '\n') return true;
    return false;
  }
  int64_t line() const { return line_; }

 private:
  bool Read(rune* r) {
    if (pos_ >= text_.size()) return false;
    *r = static_cast<rune>(text_[pos_++]);
    last_ = *r;
    if (*r == '\n') ++line_;
    return true;
  }
  // Steps back over one rune at most: -1 marks that nothing can be put back, either because it
  // already was or because SkipLine moved on. Putting back a line feed also takes back its line
  // count.
  void Unread() {
    if (last_ == -1) return;
    --pos_;
    if (last_ == '\n') --line_;
    last_ = -1;
  }
  bool SkipSpaces() {
    rune r;
    for (;;) {
      if (!Read(&r)) return false;
      // The comment test comes before the space test, which matters when a style makes a space or
      // a line feed its comment character. With a line feed, Read has already counted one line,
      // and SkipLine then drops the following line as well.
      if (r == style_.comment) {
        SkipLine();
      } else if (!IsSpace(r)) {
        Unread();
        return true;
      }
    }
  }

  // Whether the text after a line feed starts another entry: after
  // blanks, the keyword. An empty keyword starts none.
  bool StartsEntry() {
    std::u32string kw = DecodeAll(style_.keyword);
    if (kw.empty()) return false;
    size_t i = pos_;
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t' || text_[i] == '\r' || text_[i] == '\v' ||
                                text_[i] == '\f'))
      ++i;
    return text_.compare(i, kw.size(), kw) == 0;
  }
  bool Broken() { return at_line_start_ = StartsEntry(); }

  // SkipSpaces inside an entry: the text ending or another entry starting
  // after a line feed breaks it.
  bool SkipSpacesInEntry() {
    rune r;
    for (;;) {
      if (!Read(&r)) return false;
      if (r == style_.comment) {
        if (SkipLine() && Broken()) return false;
      } else if (!IsSpace(r)) {
        Unread();
        return true;
      } else if (r == '\n' && Broken()) {
        return false;
      }
    }
  }

  static std::string Utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) AppendRune(&out, static_cast<rune>(c));
    return out;
  }
  static std::u32string Trim(std::u32string s) {
    while (!s.empty() && IsSpace(static_cast<rune>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && IsSpace(static_cast<rune>(s[i]))) ++i;
    return s.substr(i);
  }

  const Error* ScanEntry(Result* out) {
    const InputStyle& st = style_;
    if (!SkipSpaces()) return EndOfData;
    start_ = line_;
    rune r;
    for (char32_t k : DecodeAll(st.keyword)) {
      if (!Read(&r)) return ScanSyntaxError;
      if (r != static_cast<rune>(k)) {
        at_line_start_ = r == '\n';
        return ScanSyntaxError;
      }
    }
    if (!SkipSpacesInEntry()) return ScanSyntaxError;

    out->rangetype = PAGE_NORMAL;
    int state = 0;
    std::u32string token, input;
    bool quoted = false, escaped = false, done = false;
    int64_t depth = 0;
    auto push_keyval = [&](int next) {
      std::u32string key = compress_ ? Trim(token) : token;
      out->levels.emplace_back(Utf8(key), Utf8(key));
      token.clear();
      state = next;
    };
    auto finish_text = [&](int next) {
      out->levels.back().second = Utf8(token);
      token.clear();
      state = next;
    };
    while (!done) {
      if (!Read(&r)) return ScanSyntaxError;
      if (r == '\n' && Broken()) return ScanSyntaxError;
      input.push_back(static_cast<char32_t>(r));
      if (state == 0) {
        if (r != st.arg_open) return ScanSyntaxError;
        state = 1;
        continue;
      }
      if (quoted && state != 5) {
        token.push_back(static_cast<char32_t>(r));
        quoted = false;
        continue;
      }
      bool open = !escaped && r == st.arg_open;
      bool close = !escaped && r == st.arg_close;
      bool quote = !escaped && r == st.quote;
      switch (state) {
        case 1:
          if (open) {
            token.push_back(static_cast<char32_t>(r));
            ++depth;
          } else if (close) {
            if (depth == 0) {
              push_keyval(0);
              done = true;
            } else {
              token.push_back(static_cast<char32_t>(r));
              --depth;
            }
          } else if (r == st.actual) {
            push_keyval(2);
          } else if (r == st.encap) {
            push_keyval(5);
          } else if (r == st.level) {
            push_keyval(1);
          } else if (quote) {
            quoted = true;
          } else {
            token.push_back(static_cast<char32_t>(r));
          }
          break;
        case 2:
          if (open) {
            token.push_back(static_cast<char32_t>(r));
            ++depth;
          } else if (close) {
            if (depth == 0) {
              finish_text(0);
              done = true;
            } else {
              token.push_back(static_cast<char32_t>(r));
              --depth;
            }
          } else if (r == st.encap) {
            finish_text(5);
          } else if (r == st.level) {
            finish_text(1);
          } else if (quote) {
            quoted = true;
          } else {
            token.push_back(static_cast<char32_t>(r));
          }
          break;
        case 5:
          if (r == st.arg_open || r == st.arg_close || r == st.actual || r == st.encap || r == st.level)
            return ScanSyntaxError;
          if (r == st.range_open) {
            out->rangetype = PAGE_OPEN;
          } else if (r == st.range_close) {
            out->rangetype = PAGE_CLOSE;
          } else if (r == st.quote) {
            quoted = true;
          } else {
            token.push_back(static_cast<char32_t>(r));
          }
          state = 3;
          break;
        case 3:
          if (open) {
            token.push_back(static_cast<char32_t>(r));
            ++depth;
          } else if (close) {
            if (depth == 0) {
              out->encap = Utf8(token);
              done = true;
            } else {
              token.push_back(static_cast<char32_t>(r));
              --depth;
            }
          } else if (quote) {
            quoted = true;
          } else {
            token.push_back(static_cast<char32_t>(r));
          }
          break;
      }
      escaped = r == st.escape;
    }
    out->input = Utf8(input);

    if (!SkipSpacesInEntry()) return ScanSyntaxError;
    token.clear();
    if (!Read(&r)) return ScanSyntaxError;
    if (r != st.arg_open) return ScanSyntaxError;
    for (;;) {
      if (!Read(&r)) return ScanSyntaxError;
      if (r == '\n' && Broken()) return ScanSyntaxError;
      if (r == st.arg_close) break;
      if (r == st.arg_open) return ScanSyntaxError;
      token.push_back(static_cast<char32_t>(r));
    }
    std::vector<PageNumber> numbers;
    if (scanPage(Utf8(token), st.page_compositor, &numbers)) return ScanSyntaxError;
    for (const PageNumber& n : numbers) out->numbers.emplace_back(n.format, n.num);
    return nullptr;
  }

  std::u32string text_;
  size_t pos_ = 0;
  int64_t line_ = 1;
  int64_t start_ = 0;
  bool at_line_start_ = false;
  rune last_ = -1;
  const InputStyle& style_;
  bool compress_;
};

Result FromScanner(const Error* err, const NumberdReader& reader, const ScannedEntry& e,
                   const InputStyle& style) {
  Result r{err, reader.Line(), err == ScanSyntaxError ? e.line : 0};
  if (err) return r;
  r.input = e.input;
  for (const IndexEntryLevel& l : e.level) r.levels.emplace_back(l.key, l.text);
  r.encap = e.page.encap;
  r.rangetype = e.page.rangetype;
  for (const PageNumber& n : e.page.numbers) r.numbers.emplace_back(n.format, n.num);
  FUZZ_CHECK(e.page.compositor == style.page_compositor);
  FUZZ_CHECK(!r.levels.empty());
  return r;
}

}  // namespace
}  // namespace hanzisorter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace hanzisorter;
  using namespace hanzisorter::fuzz;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  uint8_t mode = TakeByte(&data);
  uint32_t seed = TakeByte(&data);
  InputOptions option;
  option.compress = mode & 1;
  InputStyle style = mode >= 0x80 ? HostileStyle(&data) : NewInputStyle();

  Model model(data, style, option.compress);
  ChunkReader source(data, seed);
  NumberdReader reader = NewNumberdReader(source);
  ScannedEntry entry;
  // The reading loop of an index file, both sides in step.
  for (;;) {
    const Error* err = ScanIndexEntry(reader, option, style, &entry);
    Result want = model.Scan();
    Result got = FromScanner(err, reader, entry, style);
    FUZZ_CHECK(got == want);
    if (err == EndOfData) break;
    if (err == ScanSyntaxError) {
      const Error* skip = SkipDamagedEntry(reader, entry);
      bool found = model.Recover();
      FUZZ_CHECK(skip == (found ? nullptr : EndOfData));
      FUZZ_CHECK(reader.Line() == model.line());
      if (!found) break;
      continue;
    }
    FUZZ_CHECK(err == nullptr);
  }
  // Every byte has been read or skipped: the reader saw a byte that is not
  // UTF-8 exactly when there is one.
  FUZZ_CHECK(reader.SawInvalid() == !ValidUtf8(data));
  return 0;
}
