#include "input.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "arena.h"
#include "encoding.h"
#include "encodingcheck.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "platform/platform.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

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

// The start of the last character of non-empty, valid UTF-8.
size_t LastRuneStart(std::string_view s) {
  size_t i = s.size() - 1;
  while (i > 0 && s.size() - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    if (!IsSpace(d.r)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    size_t at = LastRuneStart(s);
    if (!IsSpace(DecodeRune(s.substr(at)).r)) break;
    s.remove_suffix(s.size() - at);
  }
  return s;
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

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at p (a multi-byte one, by its
// first byte), or 0 when it is invalid or not wholly before `end`. The same
// rules as DecodeRune: shortest form, no surrogates, at most U+10FFFF.
size_t ValidLength(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  size_t have = static_cast<size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return have >= 2 && IsContinuation(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (have < 3 || !IsContinuation(p[1]) || !IsContinuation(p[2])) return 0;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (have < 4 || !IsContinuation(p[1]) || !IsContinuation(p[2]) || !IsContinuation(p[3])) return 0;
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
    return 4;
  }
  return 0;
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

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The valid three-byte character at p, other than the ones whose second
// byte ValidLength limits (after 0xE0 and 0xED), as most Chinese text.
bool PlainThreeBytes(const unsigned char* p) {
  unsigned c = p[0];
  return (c & 0xF0u) == 0xE0 && c != 0xE0 && c != 0xED && (p[1] & 0xC0u) == 0x80 && (p[2] & 0xC0u) == 0x80;
}

// The number of decimal digits that the eight bytes at p begin with; when
// it is 1 to 7, their value too, as a loop over them would make it.
unsigned LeadingDigits(const unsigned char* p, uint64_t* value) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native != std::endian::little) {
    unsigned n = 0;
    uint64_t v = 0;
    for (; n < 8 && static_cast<unsigned>(p[n] - '0') < 10; ++n) v = v * 10 + (p[n] - '0');
    *value = v;
    return n;
  }
  uint64_t t = w ^ 0x3030303030303030u;  // each digit's value in its byte
  // A byte of t that is 10 or more gets its top bit set by the sum, one of
  // 0x80 or more has it already; a carry out of such a byte only reaches
  // bytes after it.
  uint64_t other = (t | (t + 0x7676767676767676u)) & 0x8080808080808080u;
  unsigned n = other ? static_cast<unsigned>(__builtin_ctzll(other)) / 8 : 8;
  if (n == 0 || n == 8) return n;
  // The digits moved to the top, the first one highest, below them zeros;
  // then pairs, fours and the eight combined.
  uint64_t d = t << (8 * (8 - n));
  d = (d * 2561) >> 8 & 0x00FF00FF00FF00FFu;
  d = (d * 6553601) >> 16 & 0x0000FFFF0000FFFFu;
  *value = (d * 42949672960001u) >> 32;
  return n;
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

}  // namespace

const Error* skipspaces(NumberdReader& reader, const InputStyle& style) {
  for (;;) {
    // Most characters decide from the buffer, without a read and put-back.
    if (std::string_view buf = reader.Buffered(); !buf.empty()) {
      unsigned char c = static_cast<unsigned char>(buf[0]);
      if (c < 0x80 && c != '\n' && c != style.comment) {
        if (!IsAsciiSpace(c)) return nullptr;
        reader.ConsumePlain(1, c, 1);
        continue;
      }
    }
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

// The pieces of the entry scanner that work on ScannedEntry's buffers.
struct Scanner {
  class FirstArgument;
  static void Prepare(ScannedEntry& e, const InputStyle& style);
  static void Clear(ScannedEntry& e);
  static const Error* Scan(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                           const ScannedEntry& tables, ScannedEntry& e);
  static void ClearBuffers(ScannedEntry& e);
  static bool Broken(NumberdReader& reader, const InputStyle& style, ScannedEntry& e);
  static const Error* SkipSpacesInEntry(NumberdReader& reader, const InputStyle& style, ScannedEntry& e);
  [[gnu::noinline]] static void MakeTables(ScannedEntry& e, const InputStyle& style);
  [[gnu::noinline]] static const Error* ScanByCharacter(NumberdReader& reader, const InputOptions& option,
                                                       const InputStyle& style, const ScannedEntry& tables,
                                                       ScannedEntry& e);
  static void TakeViews(ScannedEntry& e, const InputStyle& style, std::string_view input, std::string_view strings,
                        ScannedEntry::Piece encap);
  static void SetViews(ScannedEntry& e, const InputStyle& style, std::string_view input, std::string_view encap);
  static bool ScanInPlace(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                          const ScannedEntry& tables, ScannedEntry& e);
  class PlainSkipper;
  static size_t ArgumentInPlace(std::string_view buf, const char* base, const InputOptions& option,
                                const InputStyle& style, const ScannedEntry& tables, ScannedEntry& e);
};

// Finds the bytes of the first argument read in place that its rules act
// on: the ASCII ones that `plain_` has no length for. Sixteen bytes are
// classified at a time into those acting bytes, bytes beyond ASCII that no
// whole three-byte character covers, and plain bytes; the block's mask then
// serves every stop inside it.
class Scanner::PlainSkipper {
 public:
  PlainSkipper(std::string_view buf, const ScannedEntry& e)
      : arg_(reinterpret_cast<const unsigned char*>(buf.data())), end_(arg_ + buf.size()), e_(e) {}

  // The offset of the first acting byte at or after `i`, which starts a
  // character; 0 when a byte that does not decode or the end of the bytes
  // comes first.
  size_t Next(size_t i) {
#ifdef __SSE2__
    for (;;) {
      if (i - block_ < 16) {
        if (unsigned m = mask_ & (~0u << (i - block_))) {
          auto k = static_cast<unsigned>(__builtin_ctz(m));
          i = block_ + k;
          if (acting_ >> k & 1) return i;
          // A character cut by the block's end, or not three bytes long.
          // The mask holds after it as after any whole character.
          size_t n = ValidLength(arg_ + i, end_);
          if (n == 0) return 0;
          i += n;
          continue;
        }
        i = block_ + 16;
      }
      if (end_ - (arg_ + i) < 16) break;
      block_ = i;
      mask_ = StopMask(arg_ + i, &acting_);
    }
#endif
    return Scalar(i);
  }

 private:
#ifdef __SSE2__
  // Of the sixteen bytes at p, which starts a character: the acting ones,
  // and those beyond ASCII from the first that is not part of a whole
  // three-byte character (other than those whose second byte ValidLength
  // limits) on. Before that one, the characters are single bytes and those
  // whole ones: a lead byte at a character's start is covered only as the
  // start of its own.
  unsigned StopMask(const unsigned char* p, unsigned* acting_bytes) const {
    const auto* lane = reinterpret_cast<const __m128i*>(e_.acting_lanes_.data());
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i acting = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lane[0]), _mm_cmpeq_epi8(v, lane[1])),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, lane[2]), _mm_cmpeq_epi8(v, lane[3])));
    acting = _mm_or_si128(acting, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lane[4]), _mm_cmpeq_epi8(v, lane[5])),
                                               _mm_or_si128(_mm_cmpeq_epi8(v, lane[6]), _mm_cmpeq_epi8(v, lane[7]))));
    const __m128i three = _mm_set1_epi8(static_cast<char>(0xE0));
    auto lead = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))), three)));
    auto odd = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, three), _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED))))));
    // Continuation bytes, 0x80 to 0xBF, are the signed bytes below 0xC0.
    auto cont = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(0xC0)))));
    unsigned whole = lead & ~odd & (cont >> 1) & (cont >> 2);
    unsigned covered = whole | whole << 1 | whole << 2;
    auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    *acting_bytes = static_cast<unsigned>(_mm_movemask_epi8(acting));
    return *acting_bytes | (high & ~covered);
  }
#endif

  size_t Scalar(size_t i) const {
    const std::array<uint8_t, 256>& plain_len = e_.plain_;
    const unsigned char* p = arg_ + i;
    while (p < end_) {
      unsigned char c = *p;
      if (c < 0x80) {
        if (!plain_len[c]) return static_cast<size_t>(p - arg_);
        ++p;
      } else if (end_ - p >= 3 && PlainThreeBytes(p)) {
        p += 3;
      } else if (size_t n = ValidLength(p, end_)) {
        p += n;
      } else {
        return 0;
      }
    }
    return 0;
  }

  const unsigned char* arg_;
  const unsigned char* end_;
  const ScannedEntry& e_;
  size_t block_ = SIZE_MAX / 2;  // no block yet: far from every offset
  unsigned mask_ = 0;
  unsigned acting_ = 0;  // the acting bytes among the block's stops
};

// The state rules of the first argument, from its opening brace through its
// closing brace, one character at a time. Runs of characters that no rule
// treats specially may instead be appended in bulk (see Plain).
class Scanner::FirstArgument {
 public:
  enum Result { MORE, DONE, SYNTAX_ERROR };

  FirstArgument(const InputOptions& option, const InputStyle& style, ScannedEntry& e)
      : option_(option), style_(style), e_(e), str_(e.strings_) {}

  // True when a run of plain characters may be taken now: then each of them
  // would only be appended.
  bool Plain() const { return !quoted_ && state_ >= 1 && state_ <= 3; }
  // A run of one or more plain characters.
  void AppendPlain(std::string_view run) {
    str_.append(run);
    escaped_ = false;
  }

  Result Handle(rune r) {
    if (quoted_ && state_ != 5) {
      Put(str_, r);
      quoted_ = false;
      return MORE;
    }
    bool plain = !escaped_;  // unescaped
    switch (state_) {
      case 0:
        if (r != style_.arg_open) return SYNTAX_ERROR;
        state_ = 1;
        return MORE;
      case 1:
        if (plain && r == style_.arg_open) {
          Put(str_, r);
          ++arg_depth_;
        } else if (plain && r == style_.arg_close) {
          if (arg_depth_ == 0) {
            push_keyval(0);
            return DONE;
          }
          Put(str_, r);
          --arg_depth_;
        } else if (r == style_.actual) {
          push_keyval(2);
        } else if (r == style_.encap) {
          push_keyval(5);
        } else if (r == style_.level) {
          push_keyval(1);
        } else if (plain && r == style_.quote) {
          quoted_ = true;
        } else {
          Put(str_, r);
        }
        break;
      case 2:
        if (plain && r == style_.arg_open) {
          Put(str_, r);
          ++arg_depth_;
        } else if (plain && r == style_.arg_close) {
          if (arg_depth_ == 0) {
            finish_text(0);
            return DONE;
          }
          Put(str_, r);
          --arg_depth_;
        } else if (r == style_.encap) {
          finish_text(5);
        } else if (r == style_.level) {
          finish_text(1);
        } else if (plain && r == style_.quote) {
          quoted_ = true;
        } else {
          Put(str_, r);
        }
        break;
      case 5:
        if (r == style_.arg_open || r == style_.arg_close || r == style_.actual || r == style_.encap ||
            r == style_.level) {
          return SYNTAX_ERROR;
        }
        if (r == style_.range_open) {
          e_.page.rangetype = PAGE_OPEN;
        } else if (r == style_.range_close) {
          e_.page.rangetype = PAGE_CLOSE;
        } else if (r == style_.quote) {
          quoted_ = true;
        } else {
          Put(str_, r);
        }
        state_ = 3;
        break;
      case 3:
        if (plain && r == style_.arg_open) {
          Put(str_, r);
          ++arg_depth_;
        } else if (plain && r == style_.arg_close) {
          if (arg_depth_ == 0) {
            encap_ = {token_at_, str_.size() - token_at_};
            return DONE;
          }
          Put(str_, r);
          --arg_depth_;
        } else if (plain && r == style_.quote) {
          quoted_ = true;
        } else {
          Put(str_, r);
        }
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
  void push_keyval(int next) {
    std::string_view t(str_.data() + token_at_, str_.size() - token_at_);
    if (option_.compress) t = TrimSpace(t);
    ScannedEntry::Piece p{static_cast<size_t>(t.data() - str_.data()), t.size()};
    e_.pieces_.push_back({p, p});
    token_at_ = str_.size();
    state_ = next;
  }
  void finish_text(int next) {
    e_.pieces_.back().text = {token_at_, str_.size() - token_at_};
    token_at_ = str_.size();
    state_ = next;
  }

  const InputOptions& option_;
  const InputStyle& style_;
  ScannedEntry& e_;
  std::string& str_;
  size_t token_at_ = 0;
  ScannedEntry::Piece encap_;
  int state_ = 0;
  bool quoted_ = false;
  bool escaped_ = false;
  int64_t arg_depth_ = 0;
};

// Empties the record for the next entry and makes its tables for the style.
void Scanner::Prepare(ScannedEntry& e, const InputStyle& style) {
  Clear(e);
  const std::array<rune, 10>& f = e.plain_for_;
  // One test for all ten, without a copy of them to compare.
  bool same = ((f[0] ^ style.arg_open) | (f[1] ^ style.arg_close) | (f[2] ^ style.actual) | (f[3] ^ style.encap) |
               (f[4] ^ style.level) | (f[5] ^ style.quote) | (f[6] ^ style.escape) | (f[7] ^ style.range_open) |
               (f[8] ^ style.range_close) | (f[9] ^ style.comment)) == 0;
  if (e.plain_ready_ && same && SameText(style.keyword, e.keyword_for_) &&
      SameText(style.page_compositor, e.compositor_for_))
    return;
  MakeTables(e, style);
}

// Only what the reading in place writes is emptied; the character-by-
// character reading empties the rest itself (ClearBuffers).
void Scanner::Clear(ScannedEntry& e) {
  e.page.rangetype = PAGE_NORMAL;
  e.pieces_.clear();
  e.levels_.clear();
  e.numbers_.clear();
  e.hashed_ = false;
}

// Kept out of line, so that Prepare stays small when the style is the
// last one.
void Scanner::MakeTables(ScannedEntry& e, const InputStyle& style) {
  std::array<rune, 10> acting = {style.arg_open,    style.arg_close, style.actual, style.encap,
                                 style.level,       style.quote,     style.escape, style.range_open,
                                 style.range_close, style.comment};
  // Reading in place needs every character that acts between or inside the
  // arguments to be ASCII, and the keyword to be matched by its bytes.
  std::string_view kw = style.keyword;
  e.keyword_bytes_ = !kw.empty() && kw.find('\n') == std::string_view::npos && ValidUtf8(kw);
  e.in_place_ = std::all_of(acting.begin(), acting.end(), [](rune r) { return r >= 0 && r < 0x80; }) &&
                e.keyword_bytes_;
  e.plain_ = PlainLengths({style.arg_open, style.arg_close, style.actual, style.encap, style.level,
                           style.quote, style.escape});
  e.plain_page_ = PlainLengths({style.arg_open, style.arg_close});
  for (int c = 0; c < 256; ++c) {
    bool ascii = c < 0x80 && c != style.comment;
    e.between_[c] = !ascii ? ScannedEntry::kOther : IsAsciiSpace(c) ? ScannedEntry::kSpace : ScannedEntry::kStart;
  }
  // Only used when every acting character is ASCII.
  rune lanes[8] = {style.arg_open, style.arg_close, style.actual, style.encap, style.level, style.quote,
                   style.escape, '\n'};
  for (size_t k = 0; k < 8; ++k)
    std::memset(e.acting_lanes_.data() + 16 * k, static_cast<int>(static_cast<unsigned char>(lanes[k])), 16);
  // A page of digits alone is one arabic number unless a digit can open
  // the argument or start the compositor.
  e.digit_page_ = static_cast<unsigned>(style.arg_open - '0') >= 10 && !style.page_compositor.empty() &&
                  static_cast<unsigned>(style.page_compositor[0] - '0') >= 10;
  e.plain_for_ = acting;
  e.keyword_for_ = style.keyword;
  e.compositor_for_ = style.page_compositor;
  e.plain_ready_ = true;
}

void Scanner::ClearBuffers(ScannedEntry& e) {
  e.entry_input_.clear();
  e.strings_.clear();
  e.token_.clear();
}

// Only now are the buffers final, so the views can be taken.
void Scanner::TakeViews(ScannedEntry& e, const InputStyle& style, std::string_view input, std::string_view str,
                        ScannedEntry::Piece encap) {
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
  SetViews(e, style, input, {base + encap.at, encap.size});
}

// The entry's views, once its levels are in `levels_`.
void Scanner::SetViews(ScannedEntry& e, const InputStyle& style, std::string_view input, std::string_view encap) {
  e.input = input;
  e.level = e.levels_;
  e.page.numbers = e.numbers_;
  e.page.compositor = style.page_compositor;
  e.page.encap = encap;
}

// The first argument read in place, from its opening brace on: the state
// rules of FirstArgument on the bytes, which is exact when every acting
// character is ASCII. As long as no quote character drops itself, each
// piece of the argument is a run of its bytes, so the levels are taken as
// views at the same offsets from `base`, where the argument is copied.
// Returns the length of the argument through its closing brace, or 0 to
// give up (a quote, a syntax error, a byte that does not decode, the end
// of `buf`).
size_t Scanner::ArgumentInPlace(std::string_view buf, const char* base, const InputOptions& option,
                                const InputStyle& style, const ScannedEntry& tables, ScannedEntry& e) {
  const auto* arg = reinterpret_cast<const unsigned char*>(buf.data());
  const auto* end = arg + buf.size();
  size_t i = 1;      // after the opening brace
  size_t start = 1;  // of the piece being read
  int state = 1;
  bool escaped = false;
  int64_t arg_depth = 0;
  PlainSkipper skipper(buf, tables);
  auto push_keyval = [&](int next) {
    std::string_view t(buf.data() + start, i - start);
    if (option.compress) t = TrimSpace(t);
    std::string_view kept(base + (t.data() - buf.data()), t.size());
    e.levels_.push_back({kept, kept});
    start = i + 1;
    state = next;
  };
  auto finish_text = [&](int next) {
    e.levels_.back().text = {base + start, i - start};
    start = i + 1;
    state = next;
  };
  for (;;) {
    // Characters that no rule treats specially are only kept, in every
    // state but the one right after the encap character.
    if (state != 5) {
      size_t stop = skipper.Next(i);
      if (stop == 0) return 0;
      if (stop > i) escaped = false;
      i = stop;
    }
    if (arg + i >= end) return 0;
    unsigned char c = arg[i];
    if (c >= 0x80) {  // right after the encap character: the encap text begins
      size_t n = ValidLength(arg + i, end);
      if (n == 0) return 0;
      i += n;
      state = 3;
      escaped = false;
      continue;
    }
    if (c == '\n') return 0;
    bool plain = !escaped;
    switch (state) {
      case 1:
        if (plain && c == style.arg_open) {
          ++arg_depth;
        } else if (plain && c == style.arg_close) {
          if (arg_depth == 0) {
            push_keyval(0);
            return i + 1;
          }
          --arg_depth;
        } else if (c == style.actual) {
          push_keyval(2);
        } else if (c == style.encap) {
          push_keyval(5);
        } else if (c == style.level) {
          push_keyval(1);
        } else if (plain && c == style.quote) {
          return 0;
        }
        break;
      case 2:
        if (plain && c == style.arg_open) {
          ++arg_depth;
        } else if (plain && c == style.arg_close) {
          if (arg_depth == 0) {
            finish_text(0);
            return i + 1;
          }
          --arg_depth;
        } else if (c == style.encap) {
          finish_text(5);
        } else if (c == style.level) {
          finish_text(1);
        } else if (plain && c == style.quote) {
          return 0;
        }
        break;
      case 5:
        if (c == style.arg_open || c == style.arg_close || c == style.actual || c == style.encap ||
            c == style.level || c == style.quote) {
          return 0;
        }
        if (c == style.range_open) {
          e.page.rangetype = PAGE_OPEN;
          start = i + 1;
        } else if (c == style.range_close) {
          e.page.rangetype = PAGE_CLOSE;
          start = i + 1;
        }
        state = 3;
        break;
      case 3:
        if (plain && c == style.arg_open) {
          ++arg_depth;
        } else if (plain && c == style.arg_close) {
          if (arg_depth == 0) {
            e.encap_ = {start, i - start};
            return i + 1;
          }
          --arg_depth;
        } else if (plain && c == style.quote) {
          return 0;
        }
        break;
    }
    escaped = c == style.escape;
    ++i;
  }
}

// Reads a whole entry from the bytes the reader holds, when they hold it
// all: the common case, read without a call per character. Gives up,
// consuming nothing, at anything out of the ordinary (the end of the
// buffered bytes, a byte that does not decode, a comment, white space
// beyond ASCII, a line feed inside the entry, a quote character, a syntax
// error); the caller then reads the entry again character by character,
// which handles all of it.
bool Scanner::ScanInPlace(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                          const ScannedEntry& tables, ScannedEntry& e) {
  std::string_view buf = reader.Buffered();
  const auto* begin = reinterpret_cast<const unsigned char*>(buf.data());
  const auto* end = begin + buf.size();
  const unsigned char* p = begin;
  int64_t lines = 0;
  const std::array<uint8_t, 256>& between = tables.between_;
  auto skip_spaces = [&] {
    for (; p < end; ++p) {
      if (uint8_t k = between[*p]; k != ScannedEntry::kSpace) return k == ScannedEntry::kStart;
      lines += *p == '\n';
    }
    return false;
  };
  // Inside the entry a line feed is left to the reading by character, which
  // looks for the next entry after it.
  auto skip_blanks = [&] {
    for (; p < end; ++p) {
      if (uint8_t k = between[*p]; k != ScannedEntry::kSpace) return k == ScannedEntry::kStart;
      if (*p == '\n') return false;
    }
    return false;
  };
  auto rest = [&] { return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)); };

  if (!skip_spaces()) return false;
  e.line = reader.Line() + lines;
  std::string_view kw = style.keyword;
  if (static_cast<size_t>(end - p) < kw.size() || !EqualBytes(kw.data(), rest().data(), kw.size())) return false;
  p += kw.size();
  if (!skip_blanks() || *p != style.arg_open) return false;

  e.encap_ = {};
  // The argument is kept in a copy that outlives the reader's buffer, and
  // its levels are taken as views into the copy as they are read. A short
  // argument is copied first, by a fixed number of bytes, without a call.
  constexpr size_t kShort = 64;
  std::vector<char>& copy = e.input_copy_;
  if (copy.size() < kShort) copy.resize(kShort);
  bool copied = static_cast<size_t>(end - p) >= kShort;
  if (copied) std::memcpy(copy.data(), p, kShort);
  const char* base = copy.data();
  size_t n = ArgumentInPlace(rest(), base, option, style, tables, e);
  if (n == 0) return false;
  if (!copied || n > kShort) {
    if (copy.size() < n) copy.resize(std::max(n, 2 * copy.size()));
    std::memcpy(copy.data(), p, n);
    if (copy.data() != base) {
      auto moved = [&](std::string_view v) { return std::string_view(copy.data() + (v.data() - base), v.size()); };
      for (IndexEntryLevel& l : e.levels_) l = {moved(l.key), moved(l.text)};
    }
  }
  std::string_view input(copy.data(), n);
  p += n;

  if (!skip_blanks() || *p != style.arg_open) return false;
  const unsigned char* token = ++p;
  // Most pages are one arabic number: read as scanPage reads it, when it
  // is short enough not to overflow and no compositor can stand in it.
  // (Digits that open or close an argument stop the page; the reading
  // below handles those styles.)
  uint64_t value = 0;  // wraps harmlessly when too long to be used
  unsigned short_digits = end - p >= 8 ? LeadingDigits(p, &value) : 0;
  if (short_digits >= 1 && short_digits <= 7) {
    p += short_digits;
  } else {
    value = 0;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) value = value * 10 + static_cast<unsigned>(*p++ - '0');
  }
  if (p < end && *p == style.arg_close && p > token && p - token <= 18 && tables.digit_page_) {
    ++p;
    e.numbers_.push_back({NUM_ARABIC, static_cast<int64_t>(value)});
  } else {
    p = token;
    while (p < end && *p < 0x80 && *p != '\n' && *p != style.arg_close && *p != style.arg_open) ++p;
    if (p == end || *p != style.arg_close) return false;
    // The page is read where it stands: only its numbers are kept.
    std::string_view page(reinterpret_cast<const char*>(token), static_cast<size_t>(p - token));
    ++p;
    if (scanPage(page, style.page_compositor, &e.numbers_)) return false;
  }

  SetViews(e, style, input, input.substr(e.encap_.at, e.encap_.size));
  reader.ConsumeLines(static_cast<size_t>(p - begin), lines, style.arg_close);
  return true;
}

const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                            const InputStyle& style, ScannedEntry* entry) {
  Scanner::Prepare(*entry, style);
  return Scanner::Scan(reader, option, style, *entry, *entry);
}

// Reads an entry into `e`, emptied, with the tables of `tables`, which Prepare
// made for the style (`e` itself, or a record that serves many).
const Error* Scanner::Scan(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                           const ScannedEntry& tables, ScannedEntry& e) {
  if (tables.in_place_) {
    if (ScanInPlace(reader, option, style, tables, e)) return nullptr;
    Clear(e);
  }
  return ScanByCharacter(reader, option, style, tables, e);
}

// After a line feed inside an entry: whether the next line starts another
// entry, so that this one is broken and the reader is to stay there.
bool Scanner::Broken(NumberdReader& reader, const InputStyle& style, ScannedEntry& e) {
  if (!LineStartsEntry(reader, style.keyword)) return false;
  e.at_line_start_ = true;
  return true;
}

// skipspaces between the parts of an entry, which may cross line ends but
// not into the next entry; the data ending here cuts the entry.
const Error* Scanner::SkipSpacesInEntry(NumberdReader& reader, const InputStyle& style, ScannedEntry& e) {
  for (;;) {
    if (std::string_view buf = reader.Buffered(); !buf.empty()) {
      unsigned char c = static_cast<unsigned char>(buf[0]);
      if (c < 0x80 && c != '\n' && c != style.comment) {
        if (!IsAsciiSpace(c)) return nullptr;
        reader.ConsumePlain(1, c, 1);
        continue;
      }
    }
    rune r;
    size_t n;
    if (const Error* err = reader.ReadRune(&r, &n)) return err == EndOfData ? ScanSyntaxError : err;
    if (r == style.comment) {
      // Its end of data shows on the next read.
      if (reader.SkipLine() == nullptr && Broken(reader, style, e)) return ScanSyntaxError;
      continue;
    }
    if (IsSpace(r)) {
      if (r == '\n' && Broken(reader, style, e)) return ScanSyntaxError;
      continue;
    }
    reader.UnreadRune();  // cannot fail right after a read
    return nullptr;
  }
}

const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry) {
  return entry.at_line_start_ ? nullptr : reader.SkipLine();
}

// The reference reading of an entry, one character at a time but for runs
// of plain characters.
const Error* Scanner::ScanByCharacter(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                                      const ScannedEntry& tables, ScannedEntry& e) {
  Scanner::ClearBuffers(e);
  e.at_line_start_ = false;

  rune r;
  size_t n;
  if (const Error* err = skipspaces(reader, style)) return err;
  e.line = reader.Line();
  // From here on the data ending is a syntax error: the entry is cut.
  auto cut = [](const Error* err) { return err == EndOfData ? ScanSyntaxError : err; };
  std::string_view kw = style.keyword;
  if (std::string_view buf = reader.Buffered(); tables.keyword_bytes_ && buf.substr(0, kw.size()) == kw) {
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
  if (const Error* err = SkipSpacesInEntry(reader, style, e)) return err;

  // The first argument, with runs of plain characters copied straight from
  // the reader's buffer.
  std::string& in = e.entry_input_;
  Scanner::FirstArgument first(option, style, e);
  using Result = Scanner::FirstArgument::Result;
  for (Result result = Result::MORE; result != Result::DONE;) {
    if (first.Plain()) {
      std::string_view buf = reader.Buffered();
      if (size_t i = PlainRun(buf, tables.plain_)) {
        std::string_view run = buf.substr(0, i);
        in.append(run);
        first.AppendPlain(run);
        size_t at = LastRuneStart(run);
        reader.ConsumePlain(i, DecodeRune(run.substr(at)).r, i - at);
        continue;
      }
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
    if (r == '\n' && Broken(reader, style, e)) return ScanSyntaxError;
    Put(in, r);
    result = first.Handle(r);
    if (result == Result::SYNTAX_ERROR) return ScanSyntaxError;
  }

  // The page argument: no nesting, quoting or escaping.
  if (const Error* err = SkipSpacesInEntry(reader, style, e)) return err;
  if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
  if (r != style.arg_open) return ScanSyntaxError;
  for (;;) {
    std::string_view buf = reader.Buffered();
    if (size_t i = PlainRun(buf, tables.plain_page_)) {
      std::string_view run = buf.substr(0, i);
      e.token_.append(run);
      size_t at = LastRuneStart(run);
      reader.ConsumePlain(i, DecodeRune(run.substr(at)).r, i - at);
      continue;
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return cut(err);
    if (r == '\n' && Broken(reader, style, e)) return ScanSyntaxError;
    if (r == style.arg_close) break;
    if (r == style.arg_open) return ScanSyntaxError;
    Put(e.token_, r);
  }
  if (const Error* err = scanPage(e.token_, style.page_compositor, &e.numbers_)) return err;
  Scanner::TakeViews(e, style, e.entry_input_, e.strings_, first.encap());
  return nullptr;
}

namespace {

// A text that is its key's own view (as the scanner and the merge make it
// for a level without a text of its own).
bool TextIsKey(const IndexEntryLevel& l) { return l.text.data() == l.key.data() && l.text.size() == l.key.size(); }

bool SameLevels(std::span<const IndexEntryLevel> a, std::span<const IndexEntryLevel> b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameText(a[i].key, b[i].key)) return false;
    // Equal keys that are both their texts make equal texts.
    if (!(TextIsKey(a[i]) && TextIsKey(b[i])) && !SameText(a[i].text, b[i].text)) return false;
  }
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  if (a.data() == b.data() && a.size() == b.size()) return 0;
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// Copies n <= 23 bytes in a few word moves, none outside either range;
// returns whether any of them is zero. A word has a zero byte exactly when
// subtracting one from each byte borrows into a byte whose top bit was
// clear.
bool CopyShort(char* to, const char* from, size_t n) {
  bool zero = false;
  auto move = [&](size_t at, auto word) {
    std::memcpy(&word, from + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
    using W = decltype(word);
    constexpr W kOnes = static_cast<W>(0x0101010101010101ULL);
    constexpr W kTops = static_cast<W>(0x8080808080808080ULL);
    zero |= ((word - kOnes) & ~word & kTops) != 0;
  };
  if (n >= 8) {
    move(0, uint64_t{});
    if (n > 16) move(8, uint64_t{});
    move(n - 8, uint64_t{});
  } else if (n >= 4) {
    move(0, uint32_t{});
    move(n - 4, uint32_t{});
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
    zero = !from[0] || !from[n / 2] || !from[n - 1];
  }
  return zero;
}

// Makes *f the short form of the levels, or none. A zero byte of a key or
// text would make the form ambiguous. The form is built where it is to
// stay: reading it back from a copy just made byte by byte would wait for
// the bytes to be stored.
void MakeShortForm(std::span<const IndexEntryLevel> level, ShortLevels* f) {
  static_assert(sizeof(ShortLevels) == 24);
  *f = {};  // the bytes past the form zero
  size_t at = 0;
  bool zero = false;
  for (const IndexEntryLevel& l : level) {
    bool own = !SameText(l.key, l.text);
    size_t need = l.key.size() + (own ? l.text.size() + 3 : 2);
    if (need > ShortLevels::kMax - at) return;
    zero |= CopyShort(f->bytes + at, l.key.data(), l.key.size());
    at += l.key.size();
    f->bytes[at++] = 0;
    if (own) {
      f->bytes[at++] = 2;
      zero |= CopyShort(f->bytes + at, l.text.data(), l.text.size());
      at += l.text.size();
      f->bytes[at++] = 0;
    } else {
      f->bytes[at++] = 1;
    }
  }
  f->size = zero ? ShortLevels::kNone : static_cast<uint8_t>(at);
}

ShortLevels ShortForm(std::span<const IndexEntryLevel> level) {
  ShortLevels f;
  MakeShortForm(level, &f);
  return f;
}

// The bytes that a level takes in a short form.
size_t FormSize(const IndexEntryLevel& l) { return l.key.size() + (SameText(l.key, l.text) ? 2 : l.text.size() + 3); }

// The first `size` bytes of a short form, the short form of its first
// levels when they end there.
// Made as three words by masks, so that the form is stored as the words
// that hashing and comparing it load back at once: bytes stored one by one
// (or by a copy of variable length) would have to reach the cache first.
ShortLevels FirstBytes(const ShortLevels& whole, size_t size) {
  static_assert(sizeof(ShortLevels) == 24);
  // Byte i of the mask is kKeep[23 - size + i]: all ones exactly when
  // i <= size, so for the form's bytes up to `size` and for the size byte,
  // which is then replaced.
  static constexpr auto kKeep = [] {
    std::array<unsigned char, 48> keep{};
    for (size_t i = 0; i < 24; ++i) keep[i] = 0xFF;
    return keep;
  }();
  auto word = [](const void* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  static constexpr ShortLevels kSizeByte{0xFF, {}};
  ShortLevels head{};
  head.size = static_cast<uint8_t>(size);
  const unsigned char* mask = kKeep.data() + ShortLevels::kMax - size;
  uint64_t w[3];
  std::memcpy(w, &whole, sizeof w);
  w[0] = (w[0] & word(mask) & ~word(&kSizeByte)) | word(&head);
  w[1] &= word(mask + 8);
  w[2] &= word(mask + 16);
  ShortLevels f;
  std::memcpy(&f, w, sizeof f);
  return f;
}

// The short form of the first k levels, from the short form `whole` of all
// of them (or none).
ShortLevels LeadingForm(std::span<const IndexEntryLevel> level, const ShortLevels& whole, size_t k) {
  if (whole.size == ShortLevels::kNone) return ShortForm(level.first(k));
  size_t size = 0;
  for (size_t i = 0; i < k; ++i) size += FormSize(level[i]);
  return FirstBytes(whole, size);
}

// A short form's hash: its 24 bytes as three words, each spread by a
// 64-by-64-bit multiply (as in HashBytes).
uint64_t HashShort(const ShortLevels& f) {
  static_assert(sizeof(ShortLevels) == 24);
  uint64_t w[3];
  std::memcpy(w, &f, sizeof w);
  uint64_t h = FoldMultiply(w[0] ^ 0xa0761d6478bd642fULL, w[1] ^ 0xe7037ed1a0b428dbULL);
  return FoldMultiply(h ^ w[2] ^ 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL);
}

// The hash of each leading part of the levels: of its short form where it
// has one, else key and text of each level mixed in turn. A list with a
// short form never equals one without, so the two kinds of hash never need
// to agree.
void HashLevels(std::span<const IndexEntryLevel> level, const ShortLevels& whole, std::vector<uint64_t>* out) {
  size_t n = level.size();
  out->resize(n);
  if (whole.size != ShortLevels::kNone) {
    (*out)[n - 1] = HashShort(whole);
    size_t size = 0;
    for (size_t k = 1; k < n; ++k) {
      size += FormSize(level[k - 1]);
      (*out)[k - 1] = HashShort(FirstBytes(whole, size));
    }
    return;
  }
  uint64_t h = 0x243f6a8885a308d3ULL;
  for (size_t i = 0; i < n; ++i) {
    uint64_t key = HashBytes(level[i].key);
    uint64_t text = SameText(level[i].key, level[i].text) ? key : HashBytes(level[i].text);
    h = HashCombine(HashCombine(h, key), ~text);
    (*out)[i] = h;
  }
  // The leading parts short enough for a short form.
  for (size_t k = 1; k < n; ++k) {
    ShortLevels f = ShortForm(level.first(k));
    if (f.size == ShortLevels::kNone) break;
    (*out)[k - 1] = HashShort(f);
  }
}

// The compositor is left out: every scanned page has the style's, and
// SamePage compares it anyway.
uint64_t HashPage(const Page& page) {
  uint64_t h = page.encap.empty() ? 0x452821e638d01377ULL : HashBytes(page.encap);
  for (const PageNumber& n : page.numbers) h = HashCombine(h, static_cast<uint64_t>(n.num) * 8 + n.format);
  return h;
}

bool SamePage(const Page& a, const Page& b) {
  if (a.numbers.size() != b.numbers.size() || !SameText(a.encap, b.encap) || !SameText(a.compositor, b.compositor))
    return false;
  for (size_t i = 0; i < a.numbers.size(); ++i)
    if (a.numbers[i].format != b.numbers[i].format || a.numbers[i].num != b.numbers[i].num) return false;
  return true;
}

// The text kept for a level: a view into `input`, the entry's kept copy of
// the scanned `written`, at the same offset when the scanner took the text
// as a view into `written` (as it does for entries read in place), else
// where the same bytes stand, as they mostly do, else a copy of its own.
// The levels stand in `written` in their order, so the search starts where
// the text before ended (*from): a deep entry costs time in proportion to
// its length, not to its square.
std::string_view KeepText(std::string_view s, std::string_view written, std::string_view input, Arena& arena,
                          size_t* from) {
  if (s.empty()) return {};
  auto at = reinterpret_cast<uintptr_t>(s.data()) - reinterpret_cast<uintptr_t>(written.data());
  if (s.size() <= written.size() && at <= written.size() - s.size()) return input.substr(at, s.size());
  at = input.find(s, std::min(*from, input.size()));
  if (at == std::string_view::npos) return arena.Save(s);
  *from = at + s.size();
  return input.substr(at, s.size());
}

}  // namespace

int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y) {
  // A parent shares its child's level array: only the lengths differ.
  if (x.level.data() != y.level.data()) {
    for (size_t i = 0; i < x.level.size(); ++i) {
      if (i >= y.level.size()) return 1;
      if (int c = CompareText(x.level[i].key, y.level[i].key)) return c;
      if (int c = CompareText(x.level[i].text, y.level[i].text)) return c;
    }
  }
  if (x.level.size() < y.level.size()) return -1;
  return x.level.size() > y.level.size() ? 1 : 0;
}

void InputSet::Prefetch(ScannedEntry& scanned) const {
  MakeShortForm(scanned.level, &scanned.short_);
  HashLevels(scanned.level, scanned.short_, &scanned.prefix_hash_);
  scanned.page_hash_ = HashPage(scanned.page);
  scanned.hashed_ = true;
  // The whole entry, and the parents that a new entry looks up.
  for (uint64_t h : scanned.prefix_hash_) stored_.Prefetch(h);
  plain_.Prefetch(scanned.page_hash_);
}

void InputSet::PrefetchStored(const ScannedEntry& scanned) const {
  // A short form is compared in the table itself.
  if (scanned.short_.size != ShortLevels::kNone) return;
  if (Stored s = stored_.Peek(scanned.prefix_hash_.back()); s && s.short_form.size == ShortLevels::kNone) {
    __builtin_prefetch(s.levels().data());
    // The prefetch is all this function does: without a statement that
    // counts as an effect, the compiler takes it for a pure function whose
    // result is unused, and drops the call.
    asm volatile("");
  }
}

int64_t InputSet::Find(std::span<const IndexEntryLevel> level, const ShortLevels& short_form,
                       uint64_t hash) const {
  bool is_short = short_form.size != ShortLevels::kNone;
  Stored found = stored_.Find(hash, [&](const Stored& s) {
    // Level lists with short forms are equal exactly when the forms are;
    // a list with one never equals a list without.
    if (is_short || s.short_form.size != ShortLevels::kNone) return s.short_form == short_form;
    return SameLevels(s.levels(), level);
  });
  return found ? static_cast<int64_t>(found.entry) : -1;
}

void InputSet::Insert(std::string_view input, std::span<const IndexEntryLevel> level,
                      const ShortLevels& short_form, uint64_t hash) {
  Stored& s = stored_.Add(hash);
  s.entry = static_cast<uint32_t>(entries_.size());
  if (short_form.size == ShortLevels::kNone)
    s.SetLevels(level);
  else
    s.short_form = short_form;
  entries_.push_back(IndexEntry{input, level, {}});
}

std::string_view InputSet::SaveEncap(std::string_view encap) {
  if (encap.empty()) return {};
  uint64_t hash = HashBytes(encap);
  if (const std::string_view* kept = encaps_.Find(hash, [&](const std::string_view* k) { return SameText(*k, encap); }))
    return *kept;
  const std::string_view* kept = arena_.New<std::string_view>(arena_.Save(encap));
  encaps_.Insert(hash, kept);
  return *kept;
}

// Equal plain pages are kept as one record. The page sorter changes a page
// only to make it plain, so no stage can tell such pages apart.
Page* InputSet::PlainPage(const Page& scanned, uint64_t hash) {
  if (last_plain_[0] && SamePage(*last_plain_[0], scanned)) return last_plain_[0];
  if (last_plain_[1] && SamePage(*last_plain_[1], scanned)) {
    std::swap(last_plain_[0], last_plain_[1]);
    return last_plain_[0];
  }
  Page* p = plain_.Find(hash, [&](const Page* kept) { return SamePage(*kept, scanned); });
  if (!p) {
    if (scanned.compositor != compositor_) compositor_ = arena_.Save(scanned.compositor);
    p = arena_.New<Page>(arena_.SaveArray(scanned.numbers), compositor_, SaveEncap(scanned.encap), PAGE_NORMAL);
    plain_.Insert(hash, p);
  }
  last_plain_ = {p, last_plain_[0]};
  return p;
}

Page* InputSet::KeepPage(const Page& scanned, uint64_t hash) {
  Page* plain = PlainPage(scanned, hash);
  if (scanned.rangetype == PAGE_NORMAL) return plain;
  return arena_.New<Page>(plain->numbers, plain->compositor, plain->encap, scanned.rangetype);
}

void InputSet::AddPage(const ScannedEntry& scanned, uint32_t entry) {
  pages_.push_back(KeepPage(scanned.page, scanned.page_hash_));
  page_entry_.push_back(entry);
}

// Lines of a real index are 30 to 60 bytes long, and a third to a half of
// them make new entries. The room is reserved, not touched, so too much of
// it costs next to nothing, and too little only a copy. The table gets room
// for the fewer entries of a file with many repeated lines: it is touched
// where entries land, and growing copies it.
void InputSet::Expect(size_t bytes) {
  entries_.reserve(entries_.size() + bytes / 32);
  AdviseHugePages(entries_.data(), entries_.capacity() * sizeof(IndexEntry));
  stored_.Reserve(entries_.size() + bytes / 128);
}

void InputSet::Merge(ScannedEntry& scanned) {
  if (!scanned.hashed_) Prefetch(scanned);
  std::span<const IndexEntryLevel> level = scanned.level;
  const std::vector<uint64_t>& prefix_hash = scanned.prefix_hash_;
  size_t n = level.size();
  scanned.hashed_ = false;  // used now: the record may be filled anew
  if (int64_t found = Find(level, scanned.short_, prefix_hash[n - 1]); found >= 0) {
    AddPage(scanned, static_cast<uint32_t>(found));
    return;
  }

  // The longest leading part already stored.
  size_t have = n - 1;
  for (; have > 0; --have) {
    if (Find(level.first(have), LeadingForm(level, scanned.short_, have), prefix_hash[have - 1]) >= 0) break;
  }
  std::string_view input = arena_.Save(scanned.input);
  std::span<IndexEntryLevel> kept = arena_.NewArray<IndexEntryLevel>(n);
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    // From a local, not read back from kept[i], whose stores are not done.
    std::string_view key = KeepText(level[i].key, scanned.input, input, arena_, &from);
    kept[i].key = key;
    kept[i].text =
        SameText(level[i].key, level[i].text) ? key : KeepText(level[i].text, scanned.input, input, arena_, &from);
  }
  AddPage(scanned, static_cast<uint32_t>(entries_.size()));
  Insert(input, kept, scanned.short_, prefix_hash[n - 1]);
  for (size_t k = n - 1; k > have; --k) Insert({}, kept.first(k), LeadingForm(kept, scanned.short_, k), prefix_hash[k - 1]);
}

// ---- Take: the page lists, the entries in the order they were made.

void InputSet::FillPageLists() {
  // A counting sort of the pages by entry, into one array of which the
  // page lists are slices, in the entries' order; `next` is where each
  // entry's next page goes.
  PageVector<uint32_t> next;
  next.resize_zeroed(entries_.size());
  // The counters and the slots of `all` are hit at random, so they are
  // fetched a few pages ahead.
  constexpr size_t kAhead = 16;
  size_t pages = page_entry_.size();
  for (size_t k = 0; k < pages; ++k) {
    if (k + kAhead < pages) __builtin_prefetch(&next[page_entry_[k + kAhead]], 1);
    ++next[page_entry_[k]];
  }
  std::span<Page*> all = arena_.NewArray<Page*>(pages_.size());
  uint32_t at = 0;
  for (size_t e = 0; e < entries_.size(); ++e) {
    uint32_t count = next[e];
    entries_[e].pagelist = all.subspan(at, count);
    next[e] = at;  // where its first page goes
    at += count;
  }
  for (size_t k = 0; k < pages; ++k) {
    if (k + 2 * kAhead < pages) __builtin_prefetch(&next[page_entry_[k + 2 * kAhead]], 1);
    if (k + kAhead < pages) __builtin_prefetch(&all[next[page_entry_[k + kAhead]]], 1);
    all[next[page_entry_[k]]++] = pages_[k];
  }
  pages_.Release();
  page_entry_.Release();
}

InputIndex InputSet::Take() {
  stored_.Clear();
  plain_.Clear();
  FillPageLists();
  InputIndex index;
  index.entries = std::move(entries_);
  entries_ = {};
  return index;
}

namespace {

// Entries wait here for a few scans before they are merged, so that the
// memory each merge reads is fetched meanwhile: first the hash-table tags
// and slots, half-way the levels of a stored entry that the slot points to.
class MergeQueue {
 public:
  explicit MergeQueue(InputSet& inset) : inset_(inset) {}

  // Where the next entry is to be read.
  ScannedEntry& Next() { return ring_[added_ % kSize]; }
  // Queues the entry read into Next().
  void Add() {
    inset_.Prefetch(Next());
    ++added_;
    if (added_ > kSize / 2) inset_.PrefetchStored(ring_[(added_ - 1 - kSize / 2) % kSize]);
    if (added_ - merged_ == kSize) MergeOldest();
  }
  void Flush() {
    while (merged_ < added_) MergeOldest();
  }

 private:
  static constexpr size_t kSize = 16;

  void MergeOldest() { inset_.Merge(ring_[merged_++ % kSize]); }

  InputSet& inset_;
  std::array<ScannedEntry, kSize> ring_;
  size_t added_ = 0;
  size_t merged_ = 0;
};

}  // namespace

bool readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style) {
  log::Printf("读取输入文件 %s ……\n", {name});
  std::optional<DecodingReader> decoded;
  ByteReader* src = &idxfile;
  bool utf8 = !option.decoder || option.decoder->PassesThrough();
  uint64_t invalid = option.decoder ? option.decoder->Invalid() : 0;
  if (option.decoder) {
    option.decoder->Reset();  // one decoder serves every file
    src = &decoded.emplace(idxfile, *option.decoder);
  }
  NumberdReader idxreader = NewNumberdReader(*src);
  // A byte-order mark is a signature that some editors put first, not text.
  if (utf8) idxreader.SkipPrefix(kUtf8Bom);
  MergeQueue queue(inset);
  int64_t accepted = 0;
  int64_t rejected = 0;
  // The style's tables, made once for the file: the style does not change
  // while it is read, and one copy of them stays in the cache.
  ScannedEntry tables;
  Scanner::Prepare(tables, style);
  for (;;) {
    ScannedEntry& next = queue.Next();
    Scanner::Clear(next);
    const Error* err = Scanner::Scan(idxreader, option, style, tables, next);
    if (err == EndOfData) break;
    if (err == ScanSyntaxError) {
      log::Printf("%s:%d: %s\n", {name, next.line, err});
      ++rejected;
      const Error* skip = SkipDamagedEntry(idxreader, next);
      if (skip == EndOfData) break;
      if (skip) log::Fatal(skip->message);
      continue;
    }
    if (err) log::Fatal(err->message);
    queue.Add();
    ++accepted;
  }
  queue.Flush();
  log::Printf("接受 %d 项，拒绝 %d 项。\n", {accepted, rejected});
  return utf8 ? idxreader.SawInvalid() : option.decoder->Invalid() != invalid;
}

namespace {

// A missing file without an extension is looked for with ".idx".
std::string IdxName(const std::string& name) {
  if (!platform::Stat(name) && errno == ENOENT && !HasExt(name)) return name + ".idx";
  return name;
}

}  // namespace

std::string InputFileName(const std::string& name) { return IdxName(name); }

InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena) {
  InputSet inset(arena);
  std::string_view encoding = option.decoder ? option.decoder->Name() : "utf-8";
  if (option.stdin_) {
    FdReader in(STDIN_FILENO, "/dev/stdin");
    // Bytes that are not in the encoding are looked at again: where they
    // are in a file, there; from a pipe, in a copy kept while reading.
    RawSource raw{STDIN_FILENO, ::lseek(STDIN_FILENO, 0, SEEK_CUR)};
    std::optional<CopyingReader> copying;
    ByteReader* src = &in;
    if (raw.offset < 0) {
      src = &copying.emplace(in);
      raw = {-1, 0, &copying->copy};
    }
    if (readIdxFile(inset, *src, "/dev/stdin", option, style))
      ReportInvalidBytes(raw, "/dev/stdin", encoding, "-enc");
    return inset.Take();
  }
  for (const std::string& name : option.input) {
    std::string idxname = IdxName(name);
    int fd = platform::OpenRead(idxname);
    if (fd < 0) log::Fatal(SystemErrorText("open", idxname, errno));
    platform::FileStatus st;
    if (platform::StatDescriptor(fd, &st) && st.regular) inset.Expect(static_cast<size_t>(st.size));
    FdReader file(fd, idxname);
    if (readIdxFile(inset, file, idxname, option, style)) ReportInvalidBytes({fd, 0}, idxname, encoding, "-enc");
    ::close(fd);
  }
  return inset.Take();
}

}  // namespace hanzisorter
