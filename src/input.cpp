#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

#include "arena.h"
#include "encoding.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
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

// The length of the longest run of whole, valid characters at the start of
// `buf` that `len` admits; the last one and its size go to `last`.
size_t PlainRun(std::string_view buf, const std::array<uint8_t, 256>& len, rune* last, size_t* last_size) {
  size_t i = 0;
  while (i < buf.size()) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    if (c < 0x80) {
      if (!len[c]) break;
      *last = c;
      *last_size = 1;
      ++i;
      continue;
    }
    if (!len[c]) break;
    DecodedRune d = DecodeRune(buf.substr(i));
    if (d.r == RuneError) break;
    *last = d.r;
    *last_size = d.size;
    i += d.size;
  }
  return i;
}

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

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

const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                            const InputStyle& style, ScannedEntry* entry) {
  using Piece = ScannedEntry::Piece;
  ScannedEntry& e = *entry;
  e.input = {};
  e.level = {};
  e.page = Page{};
  e.entry_input_.clear();
  e.strings_.clear();
  e.token_.clear();
  e.pieces_.clear();
  e.numbers_.clear();
  e.hashed_ = false;

  rune r;
  size_t n;
  if (const Error* err = skipspaces(reader, style)) return err;
  std::string_view kw = style.keyword;
  if (std::string_view buf = reader.Buffered();
      !kw.empty() && buf.substr(0, kw.size()) == kw && kw.find('\n') == std::string_view::npos) {
    // Equal bytes are equal characters; anything else takes the slow way.
    size_t at = LastRuneStart(kw);
    reader.ConsumePlain(kw.size(), DecodeRune(kw.substr(at)).r, kw.size() - at);
    kw = {};
  }
  while (!kw.empty()) {
    DecodedRune want = DecodeRune(kw);
    kw.remove_prefix(want.size);
    if (const Error* err = reader.ReadRune(&r, &n)) return err;
    if (r != want.r) return ScanSyntaxError;
  }
  if (const Error* err = skipspaces(reader, style)) return err;
  e.page.rangetype = PAGE_NORMAL;

  // The first argument. The token being read is the tail of `strings_`
  // from `token_at` on.
  std::string& in = e.entry_input_;
  std::string& str = e.strings_;
  std::array<rune, 7> acting = {style.arg_open, style.arg_close, style.actual, style.encap,
                                style.level,    style.quote,     style.escape};
  if (!e.plain_ready_ || acting != e.plain_for_) {
    e.plain_ = PlainLengths({style.arg_open, style.arg_close, style.actual, style.encap, style.level,
                             style.quote, style.escape});
    e.plain_page_ = PlainLengths({style.arg_open, style.arg_close});
    e.plain_for_ = acting;
    e.plain_ready_ = true;
  }
  // Copies a run of characters that no state rule treats specially, and
  // that need no re-encoding, straight from the reader's buffer.
  auto copy_plain = [&]() {
    std::string_view buf = reader.Buffered();
    rune last = 0;
    size_t last_size = 0;
    size_t i = PlainRun(buf, e.plain_, &last, &last_size);
    if (i == 0) return false;
    in.append(buf.data(), i);
    str.append(buf.data(), i);
    reader.ConsumePlain(i, last, last_size);
    return true;
  };
  size_t token_at = 0;
  Piece encap;
  int state = 0;
  bool quoted = false;
  bool escaped = false;
  int64_t arg_depth = 0;
  auto push_keyval = [&](int next) {
    std::string_view t(str.data() + token_at, str.size() - token_at);
    if (option.compress) t = TrimSpace(t);
    Piece p{static_cast<size_t>(t.data() - str.data()), t.size()};
    e.pieces_.push_back({p, p});
    token_at = str.size();
    state = next;
  };
  auto finish_text = [&](int next) {
    e.pieces_.back().text = {token_at, str.size() - token_at};
    token_at = str.size();
    state = next;
  };
  for (bool done = false; !done;) {
    if (!quoted && state >= 1 && state <= 3 && copy_plain()) {
      escaped = false;
      continue;
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return err;
    Put(in, r);
    if (quoted && state != 5) {
      Put(str, r);
      quoted = false;
      continue;
    }
    bool plain = !escaped;  // unescaped
    switch (state) {
      case 0:
        if (r != style.arg_open) return ScanSyntaxError;
        state = 1;
        continue;
      case 1:
        if (plain && r == style.arg_open) {
          Put(str, r);
          ++arg_depth;
        } else if (plain && r == style.arg_close) {
          if (arg_depth == 0) {
            push_keyval(0);
            done = true;
          } else {
            Put(str, r);
            --arg_depth;
          }
        } else if (r == style.actual) {
          push_keyval(2);
        } else if (r == style.encap) {
          push_keyval(5);
        } else if (r == style.level) {
          push_keyval(1);
        } else if (plain && r == style.quote) {
          quoted = true;
        } else {
          Put(str, r);
        }
        break;
      case 2:
        if (plain && r == style.arg_open) {
          Put(str, r);
          ++arg_depth;
        } else if (plain && r == style.arg_close) {
          if (arg_depth == 0) {
            finish_text(0);
            done = true;
          } else {
            Put(str, r);
            --arg_depth;
          }
        } else if (r == style.encap) {
          finish_text(5);
        } else if (r == style.level) {
          finish_text(1);
        } else if (plain && r == style.quote) {
          quoted = true;
        } else {
          Put(str, r);
        }
        break;
      case 5:
        if (r == style.arg_open || r == style.arg_close || r == style.actual || r == style.encap ||
            r == style.level) {
          return ScanSyntaxError;
        }
        if (r == style.range_open) {
          e.page.rangetype = PAGE_OPEN;
        } else if (r == style.range_close) {
          e.page.rangetype = PAGE_CLOSE;
        } else if (r == style.quote) {
          quoted = true;
        } else {
          Put(str, r);
        }
        state = 3;
        break;
      case 3:
        if (plain && r == style.arg_open) {
          Put(str, r);
          ++arg_depth;
        } else if (plain && r == style.arg_close) {
          if (arg_depth == 0) {
            encap = {token_at, str.size() - token_at};
            done = true;
          } else {
            Put(str, r);
            --arg_depth;
          }
        } else if (plain && r == style.quote) {
          quoted = true;
        } else {
          Put(str, r);
        }
        break;
      default:
        log::Fatal("扫描状态错误");
    }
    escaped = r == style.escape;
  }

  // The page argument: no nesting, quoting or escaping.
  if (const Error* err = skipspaces(reader, style)) return err;
  if (const Error* err = reader.ReadRune(&r, &n)) return err;
  if (r != style.arg_open) return ScanSyntaxError;
  for (;;) {
    std::string_view buf = reader.Buffered();
    rune last = 0;
    size_t last_size = 0;
    if (size_t i = PlainRun(buf, e.plain_page_, &last, &last_size)) {
      e.token_.append(buf.data(), i);
      reader.ConsumePlain(i, last, last_size);
      continue;
    }
    if (const Error* err = reader.ReadRune(&r, &n)) return err;
    if (r == style.arg_close) break;
    if (r == style.arg_open) return ScanSyntaxError;
    Put(e.token_, r);
  }
  if (const Error* err = scanPage(e.token_, style.page_compositor, &e.numbers_)) return err;

  // Only now are the buffers final, so the views can be taken.
  e.levels_.resize(e.pieces_.size());
  for (size_t i = 0; i < e.pieces_.size(); ++i) {
    const auto& p = e.pieces_[i];
    e.levels_[i] = {std::string_view(str).substr(p.key.at, p.key.size),
                    std::string_view(str).substr(p.text.at, p.text.size)};
  }
  e.input = in;
  e.level = e.levels_;
  e.page.numbers = e.numbers_;
  e.page.compositor = style.page_compositor;
  e.page.encap = std::string_view(str).substr(encap.at, encap.size);
  return nullptr;
}

namespace {

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool SameLevels(std::span<const IndexEntryLevel> a, std::span<const IndexEntryLevel> b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameText(a[i].key, b[i].key) || !SameText(a[i].text, b[i].text)) return false;
  }
  return true;
}

int CompareText(std::string_view a, std::string_view b) {
  if (a.data() == b.data() && a.size() == b.size()) return 0;
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// The hash of each leading part of the levels, key and text of each level
// mixed in turn.
void HashLevels(std::span<const IndexEntryLevel> level, std::vector<uint64_t>* out) {
  out->resize(level.size());
  uint64_t h = 0x243f6a8885a308d3ULL;
  for (size_t i = 0; i < level.size(); ++i) {
    uint64_t key = HashBytes(level[i].key);
    uint64_t text = SameText(level[i].key, level[i].text) ? key : HashBytes(level[i].text);
    h = HashCombine(HashCombine(h, key), ~text);
    (*out)[i] = h;
  }
}

uint64_t HashPage(const Page& page) {
  uint64_t h = HashBytes(page.encap);
  for (const PageNumber& n : page.numbers) h = HashCombine(h, static_cast<uint64_t>(n.num) * 8 + n.format);
  return HashCombine(h, HashBytes(page.compositor));
}

bool SamePage(const Page& a, const Page& b) {
  if (a.numbers.size() != b.numbers.size() || a.encap != b.encap || a.compositor != b.compositor) return false;
  for (size_t i = 0; i < a.numbers.size(); ++i)
    if (a.numbers[i].format != b.numbers[i].format || a.numbers[i].num != b.numbers[i].num) return false;
  return true;
}

// The text kept for a level: a view into the entry's kept `input` when the
// same bytes stand there, as they mostly do, else a copy of its own.
std::string_view KeepText(std::string_view s, std::string_view input, Arena& arena) {
  if (s.empty()) return {};
  size_t at = input.find(s);
  return at != std::string_view::npos ? input.substr(at, s.size()) : arena.Save(s);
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
  HashLevels(scanned.level, &scanned.prefix_hash_);
  scanned.page_hash_ = HashPage(scanned.page);
  scanned.hashed_ = true;
  // The whole entry, and the parents that a new entry looks up.
  for (uint64_t h : scanned.prefix_hash_) stored_.Prefetch(h);
  plain_.Prefetch(scanned.page_hash_);
}

void InputSet::PrefetchStored(const ScannedEntry& scanned) const {
  if (Stored s = stored_.Peek(scanned.prefix_hash_.back())) {
    __builtin_prefetch(s.level);
    __builtin_prefetch(s.level->key.data());
  }
}

int64_t InputSet::Find(std::span<const IndexEntryLevel> level, uint64_t hash) const {
  Stored found = stored_.Find(hash, [&](const Stored& s) { return SameLevels({s.level, s.size}, level); });
  return found ? static_cast<int64_t>(found.entry) : -1;
}

void InputSet::Insert(IndexEntry entry, uint64_t hash) {
  stored_.Insert(hash, {entry.level.data(), static_cast<uint32_t>(entry.level.size()),
                        static_cast<uint32_t>(entries_.size())});
  entries_.push_back(entry);
}

std::string_view InputSet::SaveEncap(std::string_view encap) {
  if (encap.empty()) return {};
  auto it = encaps_.find(encap);
  if (it != encaps_.end()) return *it;
  return *encaps_.insert(arena_.Save(encap)).first;
}

// Equal plain pages are kept as one record. The page sorter changes a page
// only to make it plain, so no stage can tell such pages apart.
Page* InputSet::PlainPage(const Page& scanned, uint64_t hash) {
  if (last_plain_ && SamePage(*last_plain_, scanned)) return last_plain_;
  Page* p = plain_.Find(hash, [&](const Page* kept) { return SamePage(*kept, scanned); });
  if (!p) {
    if (scanned.compositor != compositor_) compositor_ = arena_.Save(scanned.compositor);
    p = arena_.New<Page>(arena_.SaveArray(scanned.numbers), compositor_, SaveEncap(scanned.encap), PAGE_NORMAL);
    plain_.Insert(hash, p);
  }
  last_plain_ = p;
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

void InputSet::Merge(ScannedEntry& scanned) {
  if (!scanned.hashed_) Prefetch(scanned);
  std::span<const IndexEntryLevel> level = scanned.level;
  const std::vector<uint64_t>& prefix_hash = scanned.prefix_hash_;
  size_t n = level.size();
  if (int64_t found = Find(level, prefix_hash[n - 1]); found >= 0) {
    AddPage(scanned, static_cast<uint32_t>(found));
    return;
  }

  // The longest leading part already stored.
  size_t have = n - 1;
  for (; have > 0; --have) {
    if (Find(level.first(have), prefix_hash[have - 1]) >= 0) break;
  }
  std::string_view input = arena_.Save(scanned.input);
  std::span<IndexEntryLevel> kept = arena_.NewArray<IndexEntryLevel>(n);
  for (size_t i = 0; i < n; ++i) {
    kept[i].key = KeepText(level[i].key, input, arena_);
    kept[i].text = SameText(level[i].key, level[i].text) ? kept[i].key : KeepText(level[i].text, input, arena_);
  }
  AddPage(scanned, static_cast<uint32_t>(entries_.size()));
  Insert(IndexEntry{input, kept, {}}, prefix_hash[n - 1]);
  for (size_t k = n - 1; k > have; --k) Insert(IndexEntry{{}, kept.first(k), {}}, prefix_hash[k - 1]);
}

// ---- Take: page lists, then the entries into merge order.

void InputSet::FillPageLists() {
  std::vector<uint32_t> count(entries_.size());
  for (uint32_t e : page_entry_) ++count[e];
  std::span<Page*> all = arena_.NewArray<Page*>(pages_.size());
  size_t at = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    entries_[i].pagelist = all.subspan(at, count[i]);
    at += count[i];
    count[i] = 0;  // now the number filled
  }
  for (size_t k = 0; k < pages_.size(); ++k) {
    uint32_t e = page_entry_[k];
    entries_[e].pagelist[count[e]++] = pages_[k];
  }
  std::vector<Page*>().swap(pages_);
  std::vector<uint32_t>().swap(page_entry_);
}

namespace {

// Merge order is the byte order of a serialization of the levels. Each
// level is its key, then its text, the key as escaped bytes followed by
// 00 01 (an 00 byte inside is written 00 FF), the text as one byte that
// says how it compares with the key (01 before, 02 equal, 03 after) and,
// unless equal, its escaped bytes and 00 01: texts are mostly equal to
// their keys and then cost one byte. A parent's serialization begins its
// child's, and none holds 00 00, so zero padding sorts a shorter one first.
//
// Window collects sixteen bytes of the serialization from `at` on.
class Window {
 public:
  explicit Window(size_t at) : skip_(at) {}

  // The bytes as two big-endian numbers, zero padded.
  std::pair<uint64_t, uint64_t> Collect(std::span<const IndexEntryLevel> level) {
    for (const IndexEntryLevel& l : level) {
      if (!Escaped(l.key) || !Byte(0) || !Byte(1)) break;
      int c = CompareText(l.text, l.key);
      if (!Byte(static_cast<unsigned char>(2 + c))) break;
      if (c != 0 && (!Escaped(l.text) || !Byte(0) || !Byte(1))) break;
    }
    while (got_ < 16) Byte(0);
    return {hi_, lo_};
  }

 private:
  // Each returns false once the window is full.
  bool Byte(unsigned char b) {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    uint64_t& half = got_ < 8 ? hi_ : lo_;
    half = half << 8 | b;
    return ++got_ < 16;
  }
  bool Escaped(std::string_view s) {
    if (skip_ >= s.size() && std::memchr(s.data(), 0, s.size()) == nullptr) {
      skip_ -= s.size();
      return true;
    }
    for (char c : s) {
      if (!Byte(static_cast<unsigned char>(c))) return false;
      if (c == 0 && !Byte(0xFF)) return false;
    }
    return true;
  }

  size_t skip_;
  int got_ = 0;
  uint64_t hi_ = 0;
  uint64_t lo_ = 0;
};

}  // namespace

struct InputSet::MergeKey {
  uint64_t hi, lo;  // the window of the serialization at the depth sorted
  uint32_t entry;
};

// Sorts by the windows at `depth`, then each run of equal windows by the
// next sixteen bytes. Short runs, and runs still equal after a few rounds
// (parents and children of deep entries), are sorted by CompareIndexEntry.
void InputSet::SortRange(MergeKey* begin, MergeKey* end, size_t depth) {
  if (end - begin <= 4 || depth >= 64) {
    std::sort(begin, end, [this](const MergeKey& a, const MergeKey& b) {
      return CompareIndexEntry(entries_[a.entry], entries_[b.entry]) < 0;
    });
    return;
  }
  for (MergeKey* k = begin; k != end; ++k) std::tie(k->hi, k->lo) = Window(depth).Collect(entries_[k->entry].level);
  std::sort(begin, end, [](const MergeKey& a, const MergeKey& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; });
  for (MergeKey* run = begin; run != end;) {
    MergeKey* next = run + 1;
    while (next != end && next->hi == run->hi && next->lo == run->lo) ++next;
    if (next - run > 1) SortRange(run, next, depth + 16);
    run = next;
  }
}

void InputSet::SortIntoMergeOrder() {
  std::vector<MergeKey> order(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) order[i] = {0, 0, static_cast<uint32_t>(i)};
  SortRange(order.data(), order.data() + order.size(), 0);
  // Move the entries into place cycle by cycle: no second copy of them.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start].entry == start) continue;
    IndexEntry held = entries_[start];
    size_t at = start;
    for (;;) {
      size_t from = order[at].entry;
      order[at].entry = static_cast<uint32_t>(at);  // in place now
      if (from == start) {
        entries_[at] = held;
        break;
      }
      entries_[at] = entries_[from];
      at = from;
    }
  }
}

InputIndex InputSet::Take() {
  stored_.Clear();
  plain_.Clear();
  FillPageLists();
  SortIntoMergeOrder();
  InputIndex index;
  index.entries = std::move(entries_);
  entries_ = {};
  return index;
}

namespace {

// Entries wait here for a few scans before they are merged, so that the
// memory each merge reads is fetched meanwhile: first the hash-table slots,
// half-way the stored levels that the slots point to.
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

void readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style) {
  log::Printf("读取输入文件 %s ……\n", {name});
  std::optional<DecodingReader> decoded;
  ByteReader* src = &idxfile;
  if (option.decoder) {
    option.decoder->Reset();  // one decoder serves every file
    src = &decoded.emplace(idxfile, *option.decoder);
  }
  NumberdReader idxreader = NewNumberdReader(*src);
  MergeQueue queue(inset);
  int64_t accepted = 0;
  int64_t rejected = 0;
  for (;;) {
    const Error* err = ScanIndexEntry(idxreader, option, style, &queue.Next());
    if (err == EndOfData) break;
    if (err == ScanSyntaxError) {
      log::Printf("%s:%d: %s\n", {name, idxreader.Line(), err});
      ++rejected;
      const Error* skip = idxreader.SkipLine();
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
}

namespace {

// A missing file without an extension is looked for with ".idx".
std::string IdxName(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 && errno == ENOENT && !HasExt(name)) return name + ".idx";
  return name;
}

}  // namespace

InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena) {
  InputSet inset(arena);
  if (option.stdin) {
    FdReader in(STDIN_FILENO, "/dev/stdin");
    readIdxFile(inset, in, "/dev/stdin", option, style);
    return inset.Take();
  }
  for (const std::string& name : option.input) {
    std::string idxname = IdxName(name);
    int fd = ::open(idxname.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) log::Fatal(SystemErrorText("open", idxname, errno));
    FdReader file(fd, idxname);
    readIdxFile(inset, file, idxname, option, style);
    ::close(fd);
  }
  return inset.Take();
}

}  // namespace hanzisorter
