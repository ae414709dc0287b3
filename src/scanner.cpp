// The entry scanner's reference reading: one character at a time through
// the NumberdReader, but for runs of plain characters copied in bulk. It
// reads every entry of every style; the reading in place
// (scanner_inplace.cpp) hands it whatever it does not read itself.
#include "scanner.h"

#include <algorithm>
#include <cstring>

#include "hashtable.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "scanner_rules.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

using namespace scan;

namespace {

inline void Put(std::string& s, rune r) {
  if (r >= 0 && r < 0x80) {
    s.push_back(static_cast<char>(r));
  } else if (r >= 0x800 && r < 0xD800) {  // most Chinese text
    char b[3] = {static_cast<char>(0xE0 | (r >> 12)), static_cast<char>(0x80 | ((r >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (r & 0x3F))};
    s.append(b, 3);
  } else {
    AppendRune(&s, r);
  }
}

// The length of each character by its first byte, 0 where a byte starts
// none; `acting` characters are excluded, and when any of them is beyond
// ASCII all multi-byte characters are, so that only ASCII need be compared.
std::array<uint8_t, 256> PlainLengths(std::initializer_list<rune> acting) {
  std::array<uint8_t, 256> len{};
  bool multibyte = true;
  for (int c = 0; c < 0x80; ++c) len[c] = 1;
  len['\n'] = 0;
  for (rune c : acting) {
    if (c >= 0 && c < 0x80) len[static_cast<size_t>(c)] = 0;
    else multibyte = false;
  }
  if (multibyte) {
    for (int c = 0xC2; c <= 0xDF; ++c) len[c] = 2;
    for (int c = 0xE0; c <= 0xEF; ++c) len[c] = 3;
    for (int c = 0xF0; c <= 0xF4; ++c) len[c] = 4;
  }
  return len;
}

// The length of the longest run of whole, valid characters at the start of
// `buf` that `len` admits. U+FFFD itself ends a run, as a byte that does
// not decode does.
size_t PlainRun(std::string_view buf, const std::array<uint8_t, 256>& len) {
  const auto* begin = reinterpret_cast<const unsigned char*>(buf.data());
  const auto* end = begin + buf.size();
  const unsigned char* p = begin;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (!len[c]) break;
      ++p;
      continue;
    }
    size_t n = len[c] ? ValidLength(p, end) : 0;
    if (n == 0 || (n == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) break;
    p += n;
  }
  return static_cast<size_t>(p - begin);
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Whether the line after a line feed just read begins, after blanks, with
// the keyword: another entry starts there. An empty keyword marks no start.
bool LineStartsEntry(NumberdReader& reader, std::string_view keyword) {
  if (keyword.empty()) return false;
  for (size_t want = 16;; want *= 2) {
    want = std::min(want, RuneReader::kBufferSize);
    std::string_view buf = reader.Peek(want);
    size_t i = 0;
    while (i < buf.size() && IsBlank(static_cast<unsigned char>(buf[i]))) ++i;
    // Room for the keyword's characters, each read as up to four bytes,
    // unless the data ends first.
    if (buf.size() - i < 4 * keyword.size() && buf.size() >= want && want < RuneReader::kBufferSize) continue;
    std::string_view rest = buf.substr(i);
    for (std::string_view kw = keyword; !kw.empty();) {
      if (rest.empty()) return false;
      DecodedRune a = DecodeRune(kw);
      DecodedRune b = DecodeRune(rest);
      if (a.r != b.r) return false;
      kw.remove_prefix(a.size);
      rest.remove_prefix(b.size);
    }
    return true;
  }
}

// Most characters between the pieces decide from the buffer, without a
// read and put-back: skips the ASCII white space there. True when an ASCII
// character that is not white space comes next; false when the next one is
// to be read (a line feed, the comment character, one beyond ASCII, or
// none buffered).
bool SkipBufferedSpace(NumberdReader& reader, const InputStyle& style) {
  for (std::string_view buf = reader.Buffered(); !buf.empty(); buf = reader.Buffered()) {
    unsigned char c = static_cast<unsigned char>(buf[0]);
    if (c >= 0x80 || c == '\n' || c == style.comment) return false;
    if (!IsAsciiSpace(c)) return true;
    reader.ConsumePlain(1, c, 1);
  }
  return false;
}

}  // namespace

const Error* skipspaces(NumberdReader& reader, const InputStyle& style) {
  for (;;) {
    if (SkipBufferedSpace(reader, style)) return nullptr;
    rune r;
    size_t n;
    if (const Error* err = reader.ReadRune(&r, &n)) return err;
    if (r == style.comment) {
      reader.SkipLine();  // its end of data shows on the next read
      continue;
    }
    if (IsSpace(r)) continue;
    reader.UnreadRune();  // cannot fail right after a read
    return nullptr;
  }
}

// The state rules of the first argument, from its opening brace through its
// closing brace, one character at a time. Runs of characters that no rule
// treats specially may instead be appended in bulk (see Plain).
class EntryScanner::FirstArgument {
 public:
  enum Result { MORE, DONE, SYNTAX_ERROR };

  FirstArgument(const InputOptions& option, const InputStyle& style, ScannedEntry& e)
      : option_(option), style_(style), e_(e), str_(e.strings_) {}

  // True when a run of plain characters may be taken now: then each of them
  // would only be appended.
  bool Plain() const { return !quoted_ && (state_ == IN_KEY || state_ == IN_TEXT || state_ == IN_ENCAP); }
  // A run of one or more plain characters.
  void AppendPlain(std::string_view run) {
    str_.append(run);
    escaped_ = false;
  }

  Result Handle(rune r) {
    if (quoted_ && state_ != AFTER_ENCAP) {
      Put(str_, r);
      quoted_ = false;
      return MORE;
    }
    switch (state_) {
      case BEFORE_ARGUMENT:
        if (r != style_.arg_open) return SYNTAX_ERROR;
        state_ = IN_KEY;
        return MORE;
      case IN_KEY:
      case IN_TEXT:
      case IN_ENCAP:
        switch (RoleIn(state_, r, !escaped_, style_)) {
          case ROLE_TEXT:
            Put(str_, r);
            break;
          case ROLE_OPEN:
            Put(str_, r);
            ++arg_depth_;
            break;
          case ROLE_CLOSE:
            if (arg_depth_ > 0) {
              Put(str_, r);
              --arg_depth_;
              break;
            }
            EndPiece(BEFORE_ARGUMENT);
            return DONE;
          case ROLE_ACTUAL:
            push_keyval(IN_TEXT);
            break;
          case ROLE_ENCAP:
            EndPiece(AFTER_ENCAP);
            break;
          case ROLE_LEVEL:
            EndPiece(IN_KEY);
            break;
          case ROLE_QUOTE:
            quoted_ = true;
            break;
        }
        break;
      case AFTER_ENCAP:
        if (FailsAfterEncap(r, style_)) return SYNTAX_ERROR;
        if (r == style_.range_open) {
          e_.page.rangetype = PAGE_OPEN;
        } else if (r == style_.range_close) {
          e_.page.rangetype = PAGE_CLOSE;
        } else if (r == style_.quote) {
          quoted_ = true;
        } else {
          Put(str_, r);
        }
        state_ = IN_ENCAP;
        break;
      default:
        log::Fatal("扫描状态错误");
    }
    escaped_ = r == style_.escape;
    return MORE;
  }

  ScannedEntry::Piece encap() const { return encap_; }

 private:
  // The token being read is the tail of `str_` from `token_at_` on.
  void push_keyval(ArgumentState next) {
    std::string_view t(str_.data() + token_at_, str_.size() - token_at_);
    if (option_.compress) t = TrimSpace(t);
    ScannedEntry::Piece p{static_cast<size_t>(t.data() - str_.data()), t.size()};
    e_.pieces_.push_back({p, p});
    token_at_ = str_.size();
    state_ = next;
  }
  void FinishText(ArgumentState next) {
    e_.pieces_.back().text = {token_at_, str_.size() - token_at_};
    token_at_ = str_.size();
    state_ = next;
  }
  // The piece being read ends: a key, a text or the encap text.
  void EndPiece(ArgumentState next) {
    if (state_ == IN_KEY) {
      push_keyval(next);
    } else if (state_ == IN_TEXT) {
      FinishText(next);
    } else {
      encap_ = {token_at_, str_.size() - token_at_};
    }
  }

  const InputOptions& option_;
  const InputStyle& style_;
  ScannedEntry& e_;
  std::string& str_;
  size_t token_at_ = 0;
  ScannedEntry::Piece encap_;
  ArgumentState state_ = BEFORE_ARGUMENT;
  bool quoted_ = false;
  bool escaped_ = false;
  int64_t arg_depth_ = 0;
};

EntryScanner::EntryScanner(const InputOptions& option, const InputStyle& style) : option_(option), style_(style) {
  std::string_view kw = style.keyword;
  tables_.keyword_bytes = !kw.empty() && kw.find('\n') == std::string_view::npos && ValidUtf8(kw);
  tables_.plain = PlainLengths({style.arg_open, style.arg_close, style.actual, style.encap, style.level,
                                style.quote, style.escape});
  tables_.plain_page = PlainLengths({style.arg_open, style.arg_close});
  in_place_ = NewInPlaceTables(style, tables_.keyword_bytes);
}

void EntryScanner::ClearBuffers(ScannedEntry& e) {
  e.entry_input_.clear();
  e.strings_.clear();
  e.token_.clear();
}

// Only now are the buffers final, so the views can be taken.
void EntryScanner::TakeViews(ScannedEntry& e, std::string_view input, std::string_view str,
                             ScannedEntry::Piece encap) const {
  // The pieces lie inside `str` by construction: no bounds to test.
  const char* base = str.data();
  size_t n = e.pieces_.size();
  e.levels_.resize(n);
  const ScannedEntry::LevelPieces* piece = e.pieces_.data();
  IndexEntryLevel* level = e.levels_.data();
  for (size_t i = 0; i < n; ++i) {
    level[i].key = {base + piece[i].key.at, piece[i].key.size};
    level[i].text = {base + piece[i].text.at, piece[i].text.size};
  }
  SetViews(e, input, {base + encap.at, encap.size});
}

const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                            ScannedEntry* entry) {
  return EntryScanner(option, style).Scan(reader, entry);
}

// After a line feed inside an entry: whether the next line starts another
// entry, so that this one is broken and the reader is to stay there.
bool EntryScanner::Broken(NumberdReader& reader, ScannedEntry& e) const {
  if (!LineStartsEntry(reader, style_.keyword)) return false;
  e.at_line_start_ = true;
  return true;
}

// skipspaces between the parts of an entry, which may cross line ends but
// not into the next entry; the data ending here cuts the entry.
const Error* EntryScanner::SkipSpacesInEntry(NumberdReader& reader, ScannedEntry& e) const {
  const InputStyle& style = style_;
  for (;;) {
    if (SkipBufferedSpace(reader, style)) return nullptr;
    rune r;
    size_t n;
    if (const Error* err = reader.ReadRune(&r, &n)) return err == EndOfData ? ScanSyntaxError : err;
    if (r == style.comment) {
      // Its end of data shows on the next read.
      if (reader.SkipLine() == nullptr && Broken(reader, e)) return ScanSyntaxError;
      continue;
    }
    if (IsSpace(r)) {
      if (r == '\n' && Broken(reader, e)) return ScanSyntaxError;
      continue;
    }
    reader.UnreadRune();  // cannot fail right after a read
    return nullptr;
  }
}

const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry) {
  return entry.at_line_start_ ? nullptr : reader.SkipLine();
}

const Error* EntryScanner::ScanByCharacter(NumberdReader& reader, ScannedEntry* entry) const {
  Clear(*entry);
  return ReadByCharacter(reader, *entry);
}

// The reference reading of an entry into `e`, emptied as Clear empties it.
const Error* EntryScanner::ReadByCharacter(NumberdReader& reader, ScannedEntry& e) const {
  const InputStyle& style = style_;
  ClearBuffers(e);
  e.at_line_start_ = false;

  rune r;
  size_t n;
  if (const Error* err = skipspaces(reader, style)) return err;
  e.line = reader.Line();
  // From here on the data ending is a syntax error: the entry is cut.
  auto cut = [](const Error* err) { return err == EndOfData ? ScanSyntaxError : err; };
  std::string_view kw = style.keyword;
  if (std::string_view buf = reader.Buffered(); tables_.keyword_bytes && buf.substr(0, kw.size()) == kw) {
    // Equal bytes are equal characters; anything else takes the slow way.
    size_t at = LastRuneStart(kw);
    reader.ConsumePlain(kw.size(), DecodeRune(kw.substr(at)).r, kw.size() - at);
    kw = {};
  }
  while (!kw.empty()) {
    DecodedRune want = DecodeRune(kw);
    kw.remove_prefix(want.size);
    if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
    if (r != want.r) {
      e.at_line_start_ = r == '\n';  // the line after it is read anew
      return ScanSyntaxError;
    }
  }
  if (const Error* err = SkipSpacesInEntry(reader, e)) return err;

  // The first argument, with runs of plain characters copied straight from
  // the reader's buffer.
  std::string& in = e.entry_input_;
  FirstArgument first(option_, style, e);
  using Result = FirstArgument::Result;
  for (Result result = Result::MORE; result != Result::DONE;) {
    if (first.Plain()) {
      std::string_view buf = reader.Buffered();
      if (size_t i = PlainRun(buf, tables_.plain)) {
        std::string_view run = buf.substr(0, i);
        in.append(run);
        first.AppendPlain(run);
        size_t at = LastRuneStart(run);
        reader.ConsumePlain(i, DecodeRune(run.substr(at)).r, i - at);
        continue;
      }
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
    if (r == '\n' && Broken(reader, e)) return ScanSyntaxError;
    Put(in, r);
    result = first.Handle(r);
    if (result == Result::SYNTAX_ERROR) return ScanSyntaxError;
  }

  // The page argument: no nesting, quoting or escaping.
  if (const Error* err = SkipSpacesInEntry(reader, e)) return err;
  if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
  if (r != style.arg_open) return ScanSyntaxError;
  for (;;) {
    std::string_view buf = reader.Buffered();
    if (size_t i = PlainRun(buf, tables_.plain_page)) {
      std::string_view run = buf.substr(0, i);
      e.token_.append(run);
      size_t at = LastRuneStart(run);
      reader.ConsumePlain(i, DecodeRune(run.substr(at)).r, i - at);
      continue;
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
    if (r == '\n' && Broken(reader, e)) return ScanSyntaxError;
    if (r == style.arg_close) break;
    if (r == style.arg_open) return ScanSyntaxError;
    Put(e.token_, r);
  }
  if (const Error* err = scanPage(e.token_, style.page_compositor, &e.numbers_)) return err;
  TakeViews(e, e.entry_input_, e.strings_, first.encap());
  return nullptr;
}

}  // namespace hanzisorter
