#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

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

uint64_t HashBytes(std::string_view s) { return std::hash<std::string_view>{}(s); }

uint64_t Combine(uint64_t h, uint64_t v) {
  h ^= v;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 31;
  return h;
}

// An empty view may have no storage at all, and memcmp takes no null.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.data() == b.data() || a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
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

// The first eight bytes of a text as a big-endian number, zero-padded:
// ordering these numbers never contradicts ordering the texts.
uint64_t Head(std::string_view s) {
  uint64_t h = 0;
  for (size_t i = 0; i < 8; ++i) {
    h <<= 8;
    if (i < s.size()) h |= static_cast<unsigned char>(s[i]);
  }
  return h;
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

int64_t InputSet::Find(std::span<const IndexEntryLevel> level, uint64_t hash) const {
  if (slots_.empty()) return -1;
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.level) return -1;
    if (s.hash == hash && SameLevels({s.level, s.size}, level)) return s.entry;
  }
}

void InputSet::Grow() {
  std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
  old.swap(slots_);
  size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (!s.level) continue;
    size_t i = s.hash & mask;
    while (slots_[i].level) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void InputSet::Insert(IndexEntry entry, uint64_t hash) {
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].level) i = (i + 1) & mask;
  slots_[i] = {hash, entry.level.data(), static_cast<uint32_t>(entry.level.size()),
               static_cast<uint32_t>(entries_.size())};
  ++used_;
  entries_.push_back(std::move(entry));
}

std::span<const PageNumber> InputSet::SaveNumbers(std::span<const PageNumber> numbers) {
  if (numbers.size() == 1 && numbers[0].num >= 0 && numbers[0].num < kSmallNumbers &&
      numbers[0].format > NUM_UNKNOWN && numbers[0].format <= NUM_ALPH_UPPER) {
    if (small_numbers_.empty()) small_numbers_.assign(6 * kSmallNumbers, nullptr);
    const PageNumber*& p = small_numbers_[numbers[0].format * kSmallNumbers + numbers[0].num];
    if (!p) p = arena_.New<PageNumber>(numbers[0]);
    return {p, 1};
  }
  return arena_.SaveArray(numbers);
}

std::string_view InputSet::SaveEncap(std::string_view encap) {
  if (encap.empty()) return {};
  auto it = encaps_.find(encap);
  if (it != encaps_.end()) return *it;
  return *encaps_.insert(arena_.Save(encap)).first;
}

void InputSet::AddPage(const Page& scanned, uint32_t entry) {
  size_t at = page_entry_.size() % kPagesPerBlock;
  if (at == 0) page_blocks_.push_back(arena_.New<PageBlock>());
  if (scanned.compositor != compositor_) compositor_ = arena_.Save(scanned.compositor);
  page_blocks_.back()->page[at] = {SaveNumbers(scanned.numbers), compositor_, SaveEncap(scanned.encap),
                                   scanned.rangetype};
  page_entry_.push_back(entry);
}

void InputSet::Merge(const ScannedEntry& scanned) {
  std::span<const IndexEntryLevel> level = scanned.level;
  size_t n = level.size();
  prefix_hash_.resize(n);
  uint64_t h = 0x243f6a8885a308d3ULL;
  for (size_t i = 0; i < n; ++i) {
    uint64_t key = HashBytes(level[i].key);
    uint64_t text = SameText(level[i].key, level[i].text) ? key : HashBytes(level[i].text);
    h = Combine(Combine(h, key), ~text);
    prefix_hash_[i] = h;
  }

  if (int64_t found = Find(level, prefix_hash_[n - 1]); found >= 0) {
    AddPage(scanned.page, static_cast<uint32_t>(found));
    return;
  }

  // The longest leading part already stored.
  size_t have = n - 1;
  for (; have > 0; --have) {
    if (Find(level.first(have), prefix_hash_[have - 1]) >= 0) break;
  }
  // The level array and its strings side by side, for the look-ups.
  std::span<IndexEntryLevel> kept = arena_.SaveArray(level);
  for (size_t i = 0; i < n; ++i) {
    kept[i].key = arena_.Save(level[i].key);
    kept[i].text = SameText(level[i].key, level[i].text) ? kept[i].key : arena_.Save(level[i].text);
  }
  AddPage(scanned.page, static_cast<uint32_t>(entries_.size()));
  Insert(IndexEntry{arena_.Save(scanned.input), kept, {}}, prefix_hash_[n - 1]);
  for (size_t k = n - 1; k > have; --k) Insert(IndexEntry{{}, kept.first(k), {}}, prefix_hash_[k - 1]);
}

InputIndex InputSet::Take() {
  std::vector<Slot>().swap(slots_);
  used_ = 0;
  {
    std::vector<uint32_t> count(entries_.size());
    for (uint32_t e : page_entry_) ++count[e];
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].pagelist.reserve(count[i]);
  }
  for (size_t k = 0; k < page_entry_.size(); ++k) {
    entries_[page_entry_[k]].pagelist.push_back(&page_blocks_[k / kPagesPerBlock]->page[k % kPagesPerBlock]);
  }
  std::vector<uint32_t>().swap(page_entry_);
  std::vector<PageBlock*>().swap(page_blocks_);
  // Sort positions, then move the entries into place cycle by cycle: no
  // second copy of the entries.
  struct Key {
    uint64_t head;
    uint32_t entry;
  };
  std::vector<Key> order(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) order[i] = {Head(entries_[i].level[0].key), static_cast<uint32_t>(i)};
  std::sort(order.begin(), order.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    return CompareIndexEntry(entries_[a.entry], entries_[b.entry]) < 0;
  });
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start].entry == start) continue;
    IndexEntry held = std::move(entries_[start]);
    size_t at = start;
    for (;;) {
      size_t from = order[at].entry;
      order[at].entry = static_cast<uint32_t>(at);  // in place now
      if (from == start) {
        entries_[at] = std::move(held);
        break;
      }
      entries_[at] = std::move(entries_[from]);
      at = from;
    }
  }
  InputIndex index;
  index.entries = std::move(entries_);
  entries_ = {};
  return index;
}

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
  ScannedEntry entry;
  int64_t accepted = 0;
  int64_t rejected = 0;
  for (;;) {
    const Error* err = ScanIndexEntry(idxreader, option, style, &entry);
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
    inset.Merge(entry);
    ++accepted;
  }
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
