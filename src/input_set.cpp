// The merge of scanned entries into the input index: the short forms and
// hashes by which level lists are found, the kept pages, and the page lists
// that Take fills from them.
#include "input_set.h"

#include <algorithm>
#include <cstring>

#include "scanner.h"

namespace hanzisorter {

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

}  // namespace

ShortLevels ShortForm(std::span<const IndexEntryLevel> level) {
  ShortLevels f;
  MakeShortForm(level, &f);
  return f;
}

ShortLevels LeadingForm(std::span<const IndexEntryLevel> level, const ShortLevels& whole, size_t k) {
  if (whole.size == ShortLevels::kNone) return ShortForm(level.first(k));
  size_t size = 0;
  for (size_t i = 0; i < k; ++i) size += FormSize(level[i]);
  return FirstBytes(whole, size);
}

namespace {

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

void InputSet::HashAndPrefetch(const ScannedEntry& scanned, EntryHashes* hashes) const {
  MakeShortForm(scanned.level, &hashes->short_form);
  HashLevels(scanned.level, hashes->short_form, &hashes->prefix_hash);
  hashes->page_hash = HashPage(scanned.page);
  // The whole entry, and the parents that a new entry looks up.
  for (uint64_t h : hashes->prefix_hash) stored_.Prefetch(h);
  normal_pages_.Prefetch(hashes->page_hash);
}

void InputSet::PrefetchStored(const EntryHashes& hashes) const {
  // A short form is compared in the table itself.
  if (hashes.short_form.size != ShortLevels::kNone) return;
  if (Stored s = stored_.Peek(hashes.prefix_hash.back()); s && s.short_form.size == ShortLevels::kNone) {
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

// Equal PAGE_NORMAL pages are kept as one record. The page sorter changes
// a page only to make it PAGE_NORMAL, so no stage can tell such pages apart.
Page* InputSet::NormalPage(const Page& scanned, uint64_t hash) {
  if (last_normal_[0] && SamePage(*last_normal_[0], scanned)) return last_normal_[0];
  if (last_normal_[1] && SamePage(*last_normal_[1], scanned)) {
    std::swap(last_normal_[0], last_normal_[1]);
    return last_normal_[0];
  }
  Page* p = normal_pages_.Find(hash, [&](const Page* kept) { return SamePage(*kept, scanned); });
  if (!p) {
    if (scanned.compositor != compositor_) compositor_ = arena_.Save(scanned.compositor);
    p = arena_.New<Page>(arena_.SaveArray(scanned.numbers.span()), compositor_, SaveEncap(scanned.encap), PAGE_NORMAL);
    normal_pages_.Insert(hash, p);
  }
  last_normal_ = {p, last_normal_[0]};
  return p;
}

Page* InputSet::KeepPage(const Page& scanned, uint64_t hash) {
  Page* normal = NormalPage(scanned, hash);
  if (scanned.rangetype == PAGE_NORMAL) return normal;
  return arena_.New<Page>(normal->numbers, normal->compositor, normal->encap, scanned.rangetype);
}

void InputSet::AddPage(const Page& page, uint64_t hash, uint32_t entry) {
  pages_.push_back(KeepPage(page, hash));
  page_entry_.push_back(entry);
}

// Lines of a real index are 30 to 60 bytes long, and a third to a half of
// them make new entries. The room is reserved, not touched, so too much of
// it costs next to nothing, and too little only a copy. The table is
// touched wherever entries land, so its room costs memory; it gets room for
// an entry in every 96 bytes, about one line in two or three: growing it
// near the end of a large file would hold old and new table at once, the
// run's peak, and copy every slot.
void InputSet::Expect(size_t bytes) {
  entries_.reserve(entries_.size() + bytes / 32);
  AdviseHugePages(entries_.data(), entries_.capacity() * sizeof(IndexEntry));
  stored_.Reserve(entries_.size() + bytes / 96);
}

void InputSet::Merge(const ScannedEntry& scanned) {
  HashAndPrefetch(scanned, &scratch_);
  Merge(scanned, scratch_);
}

void InputSet::Merge(const ScannedEntry& scanned, const EntryHashes& hashes) {
  std::span<const IndexEntryLevel> level = scanned.level;
  const std::vector<uint64_t>& prefix_hash = hashes.prefix_hash;
  const ShortLevels& short_form = hashes.short_form;
  size_t n = level.size();
  if (int64_t found = Find(level, short_form, prefix_hash[n - 1]); found >= 0) {
    AddPage(scanned.page, hashes.page_hash, static_cast<uint32_t>(found));
    return;
  }

  // The longest leading part already stored.
  size_t have = n - 1;
  for (; have > 0; --have) {
    if (Find(level.first(have), LeadingForm(level, short_form, have), prefix_hash[have - 1]) >= 0) break;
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
  AddPage(scanned.page, hashes.page_hash, static_cast<uint32_t>(entries_.size()));
  Insert(input, kept, short_form, prefix_hash[n - 1]);
  for (size_t k = n - 1; k > have; --k) Insert({}, kept.first(k), LeadingForm(kept, short_form, k), prefix_hash[k - 1]);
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
  normal_pages_.Clear();
  FillPageLists();
  InputIndex index;
  index.entries = std::move(entries_);
  entries_ = {};
  return index;
}

}  // namespace hanzisorter
