// The entry scanner's fast path: an entry read where it stands in the
// reader's buffer, its first argument classified sixteen bytes at a time,
// its levels taken as views, and a page of digits read without scanPage.
// It follows the rules of the reference reading (scanner.cpp) exactly for
// the entries it reads and gives up, consuming nothing, on everything else;
// Scan, which chooses between the two, stands here so that the reading in
// place is inlined into it.
#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "hashtable.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "scanner.h"
#include "scanner_rules.h"
#include "style.h"

namespace hanzisorter {

using namespace scan;

namespace {

// The valid three-byte character at p, other than the ones whose second
// byte ValidLength limits (after 0xE0 and 0xED), as most Chinese text.
bool SimpleThreeBytes(const unsigned char* p) {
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

}  // namespace

InPlaceTables NewInPlaceTables(const InputStyle& style, bool keyword_bytes) {
  InPlaceTables t;
  rune acting[] = {style.arg_open, style.arg_close, style.actual,     style.encap,       style.level,
                   style.quote,    style.escape,    style.range_open, style.range_close, style.comment};
  t.usable = std::all_of(std::begin(acting), std::end(acting), [](rune r) { return r >= 0 && r < 0x80; }) &&
             keyword_bytes;
  for (int c = 0; c < 256; ++c) {
    bool ascii = c < 0x80 && c != style.comment;
    t.between[c] = !ascii                              ? InPlaceTables::BETWEEN_OTHER
                   : IsAsciiSpace(static_cast<unsigned char>(c)) ? InPlaceTables::BETWEEN_SPACE
                                                        : InPlaceTables::BETWEEN_START;
  }
  // Only used when every acting character is ASCII.
  rune lanes[8] = {style.arg_open, style.arg_close, style.actual, style.encap, style.level, style.quote,
                   style.escape, '\n'};
  for (size_t k = 0; k < 8; ++k)
    std::memset(t.acting_lanes.data() + 16 * k, static_cast<int>(static_cast<unsigned char>(lanes[k])), 16);
  // A page of digits alone is one arabic number unless a digit can open
  // the argument or start the compositor.
  t.digit_page = static_cast<unsigned>(style.arg_open - '0') >= 10 && !style.page_compositor.empty() &&
                 static_cast<unsigned>(style.page_compositor[0] - '0') >= 10;
  return t;
}

// Finds the bytes of the first argument read in place that its rules act
// on: the ASCII ones that `plain` has no length for. Sixteen bytes are
// classified at a time into those acting bytes, bytes beyond ASCII that no
// whole three-byte character covers, and plain bytes; the block's mask then
// serves every stop inside it.
class EntryScanner::PlainSkipper {
 public:
  PlainSkipper(std::string_view buf, const std::array<uint8_t, 256>& plain, const InPlaceTables& tables)
      : arg_(reinterpret_cast<const unsigned char*>(buf.data())),
        end_(arg_ + buf.size()),
        plain_(plain),
        tables_(tables) {}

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
    const auto* lane = reinterpret_cast<const __m128i*>(tables_.acting_lanes.data());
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
    const unsigned char* p = arg_ + i;
    while (p < end_) {
      unsigned char c = *p;
      if (c < 0x80) {
        if (!plain_[c]) return static_cast<size_t>(p - arg_);
        ++p;
      } else if (end_ - p >= 3 && SimpleThreeBytes(p)) {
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
  const std::array<uint8_t, 256>& plain_;
  const InPlaceTables& tables_;
  size_t block_ = SIZE_MAX / 2;  // no block yet: far from every offset
  unsigned mask_ = 0;
  unsigned acting_ = 0;  // the acting bytes among the block's stops
};

// The first argument read in place, from its opening brace on: the state
// rules of the reference reading on the bytes, which is exact when every
// acting character is ASCII. As long as no quote character drops itself,
// each piece of the argument is a run of its bytes, so the levels are taken
// as views at the same offsets from `base`, where the argument is copied.
// Returns the length of the argument through its closing brace, or 0 to
// give up (a quote, a syntax error, a byte that does not decode, the end
// of `buf`).
size_t EntryScanner::ArgumentInPlace(std::string_view buf, const char* base, ScannedEntry& e) const {
  const InputStyle& style = style_;
  const auto* arg = reinterpret_cast<const unsigned char*>(buf.data());
  const auto* end = arg + buf.size();
  size_t i = 1;      // after the opening brace
  size_t start = 1;  // of the piece being read
  ArgumentState state = IN_KEY;
  bool escaped = false;
  int64_t arg_depth = 0;
  PlainSkipper skipper(buf, tables_.plain, in_place_);
  auto push_keyval = [&](ArgumentState next) __attribute__((always_inline)) {
    std::string_view t(buf.data() + start, i - start);
    if (option_.compress) t = TrimSpace(t);
    std::string_view kept(base + (t.data() - buf.data()), t.size());
    e.levels_.push_back({kept, kept});
    start = i + 1;
    state = next;
  };
  auto finish_text = [&](ArgumentState next) __attribute__((always_inline)) {
    e.levels_.back().text = {base + start, i - start};
    start = i + 1;
    state = next;
  };
  for (;;) {
    // Characters that no rule treats specially are only kept, in every
    // state but the one right after the encap character.
    if (state != AFTER_ENCAP) {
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
      state = IN_ENCAP;
      escaped = false;
      continue;
    }
    if (c == '\n') return 0;
    // The rules of scanner_rules.h, written out by state: one switch on the
    // state here is faster than classifying the character first.
    bool unescaped = !escaped;
    switch (state) {
      case IN_KEY:
        if (unescaped && c == style.arg_open) {
          ++arg_depth;
        } else if (unescaped && c == style.arg_close) {
          if (arg_depth == 0) {
            push_keyval(BEFORE_ARGUMENT);
            return i + 1;
          }
          --arg_depth;
        } else if (c == style.actual) {
          push_keyval(IN_TEXT);
        } else if (c == style.encap) {
          push_keyval(AFTER_ENCAP);
        } else if (c == style.level) {
          push_keyval(IN_KEY);
        } else if (unescaped && c == style.quote) {
          return 0;
        }
        break;
      case IN_TEXT:
        if (unescaped && c == style.arg_open) {
          ++arg_depth;
        } else if (unescaped && c == style.arg_close) {
          if (arg_depth == 0) {
            finish_text(BEFORE_ARGUMENT);
            return i + 1;
          }
          --arg_depth;
        } else if (c == style.encap) {
          finish_text(AFTER_ENCAP);
        } else if (c == style.level) {
          finish_text(IN_KEY);
        } else if (unescaped && c == style.quote) {
          return 0;
        }
        break;
      case AFTER_ENCAP:
        if (FailsAfterEncap(c, style) || c == style.quote) return 0;
        if (c == style.range_open) {
          e.page.rangetype = PAGE_OPEN;
          start = i + 1;
        } else if (c == style.range_close) {
          e.page.rangetype = PAGE_CLOSE;
          start = i + 1;
        }
        state = IN_ENCAP;
        break;
      case IN_ENCAP:
        if (unescaped && c == style.arg_open) {
          ++arg_depth;
        } else if (unescaped && c == style.arg_close) {
          if (arg_depth == 0) {
            e.encap_ = {start, i - start};
            return i + 1;
          }
          --arg_depth;
        } else if (unescaped && c == style.quote) {
          return 0;
        }
        break;
      case BEFORE_ARGUMENT:
        break;  // never: the argument is entered at its opening brace
    }
    escaped = c == style.escape;
    ++i;
  }
}

bool EntryScanner::ScanInPlace(NumberdReader& reader, ScannedEntry* entry) const {
  Clear(*entry);
  return in_place_.usable && ReadInPlace(reader, *entry);
}

// Reads a whole entry from the bytes the reader holds, when they hold it
// all: the common case, read without a call per character. Gives up,
// consuming nothing, at anything out of the ordinary (the end of the
// buffered bytes, a byte that does not decode, a comment, white space
// beyond ASCII, a line feed inside the entry, a quote character, a syntax
// error); the caller then reads the entry again character by character,
// which handles all of it.
bool EntryScanner::ReadInPlace(NumberdReader& reader, ScannedEntry& e) const {
  const InputStyle& style = style_;
  std::string_view buf = reader.Buffered();
  const auto* begin = reinterpret_cast<const unsigned char*>(buf.data());
  const auto* end = begin + buf.size();
  const unsigned char* p = begin;
  int64_t lines = 0;
  const std::array<uint8_t, 256>& between = in_place_.between;
  auto skip_spaces = [&] {
    for (; p < end; ++p) {
      if (uint8_t k = between[*p]; k != InPlaceTables::BETWEEN_SPACE) return k == InPlaceTables::BETWEEN_START;
      lines += *p == '\n';
    }
    return false;
  };
  // Inside the entry a line feed is left to the reading by character, which
  // looks for the next entry after it.
  auto skip_blanks = [&] {
    for (; p < end; ++p) {
      if (uint8_t k = between[*p]; k != InPlaceTables::BETWEEN_SPACE) return k == InPlaceTables::BETWEEN_START;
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
  size_t n = ArgumentInPlace(rest(), base, e);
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
  if (p < end && *p == style.arg_close && p > token && p - token <= 18 && in_place_.digit_page) {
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

  SetViews(e, input, input.substr(e.encap_.at, e.encap_.size));
  reader.ConsumeLines(static_cast<size_t>(p - begin), lines, style.arg_close);
  return true;
}

const Error* EntryScanner::Scan(NumberdReader& reader, ScannedEntry* entry) const {
  ScannedEntry& e = *entry;
  Clear(e);
  if (in_place_.usable) {
    if (ReadInPlace(reader, e)) return nullptr;
    Clear(e);
  }
  return ReadByCharacter(reader, e);
}

}  // namespace hanzisorter
