#include "sorter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "log.h"
#include "pagesorter.h"
#include "radical_collator.h"
#include "reading_collator.h"
#include "stroke_collator.h"
#include "utf8.h"

namespace hanzisorter {

// ---- The defining comparison ----

bool ParseDecimal(std::string_view s, uint64_t* value) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

int DecimalStrcmp(std::string_view a, std::string_view b) {
  uint64_t va, vb;
  if (!ParseDecimal(a, &va) || !ParseDecimal(b, &vb)) return 0;
  return (va > vb) - (va < vb);
}

stringType getStringType(const IndexCollator& collator, std::string_view s) {
  if (s.empty()) return EMPTY_STR;
  rune r = DecodeRune(s).r;
  if (IsNumRune(r)) return IsNumString(s) ? NUM_STR : NUM_SYMBOL_STR;
  if (collator.IsLetter(r)) return LETTER_STR;
  return SYMBOL_STR;
}

int64_t IndexEntrySlice::Strcmp(std::string_view a, std::string_view b) const {
  stringType ta = getStringType(*colattor, a), tb = getStringType(*colattor, b);
  if (ta != tb) return ta < tb ? -1 : 1;
  if (int d = DecimalStrcmp(a, b)) return d;
  std::string_view ra = a, rb = b;
  while (!ra.empty()) {
    if (rb.empty()) return 1;
    DecodedRune da = DecodeRune(ra), db = DecodeRune(rb);
    if (int64_t c = colattor->RuneCmp(da.r, db.r)) return c;
    ra.remove_prefix(da.size);
    rb.remove_prefix(db.size);
  }
  if (!rb.empty()) return -1;
  return collate::CompareBytes(a, b);
}

bool IndexEntrySlice::Less(size_t i, size_t j) const {
  std::span<const IndexEntryLevel> la = (*entries)[i].level, lb = (*entries)[j].level;
  for (size_t k = 0; k < la.size(); ++k) {
    if (k >= lb.size()) return false;
    if (int64_t c = Strcmp(la[k].key, lb[k].key)) return c < 0;
    if (int64_t c = Strcmp(la[k].text, lb[k].text)) return c < 0;
  }
  return la.size() < lb.size();
}

// ---- The fast sort ----
//
// Every string is turned once into a byte key whose byte order is the order
// of Strcmp, and an entry's key is the keys of its levels' keys and texts
// one after another. Entries are then sorted by comparing bytes.
//
// A string key is: the kind (one byte); for a plain decimal number its
// value (eight bytes, big-endian); the rank of each character in the
// collator's character order (fixed width); a separator of zero bytes
// (below every rank, so a shorter string sorts first); and, only when a
// character's rank is shared with another character (letters that differ
// in case, U+FFFD from bytes that do not decode), the string's own bytes,
// escaped, to break the tie by byte order. Strings with equal ranks
// throughout therefore carry that tail both or neither.
//
// The one place where no byte order can agree with Strcmp is an all-number
// string that is not a plain 64-bit decimal ("wild": full-width digits,
// more than 20 digits): against a plain decimal it compares by characters,
// while decimals among themselves compare by value. An entry with such a
// string is compared level by level, string key against string key,
// exactly as Strcmp would. The merge sort below is safe with any
// comparison, so a mix that has no consistent order still sorts.

namespace {

// A stable merge sort that reads and writes only inside the range whatever
// `less` answers. `buf` holds n / 2 values; the halves use it in turn.
template <class T, class Less>
void MergeSortRange(T* a, T* buf, size_t n, const Less& less) {
  if (n <= 16) {
    for (size_t i = 1; i < n; ++i) {
      T x = a[i];
      size_t j = i;
      for (; j > 0 && less(x, a[j - 1]); --j) a[j] = a[j - 1];
      a[j] = x;
    }
    return;
  }
  size_t h = n / 2;
  MergeSortRange(a, buf, h, less);
  MergeSortRange(a + h, buf, n - h, less);
  if (!less(a[h], a[h - 1])) return;
  std::copy(a, a + h, buf);
  size_t i = 0, j = h, k = 0;
  while (i < h && j < n) a[k++] = less(a[j], buf[i]) ? a[j++] : buf[i++];
  while (i < h) a[k++] = buf[i++];
}

template <class T, class Less>
void MergeSort(std::vector<T>& v, const Less& less) {
  std::vector<T> buf(v.size() / 2 + 1);
  MergeSortRange(v.data(), buf.data(), v.size(), less);
}

// The entries' level lists, strings and pages lie all over the arena, and
// a loop that does real work between two of them waits for each in turn.
// A tight loop of independent reads over the next block of entries brings
// them into the cache together (prefetch hints alone did not, measured).
constexpr size_t kBlock = 64;

// Reads each level's key and text of entries [from, to).
void TouchLevels(const std::vector<IndexEntry>& entries, size_t from, size_t to) {
  size_t sum = 0;
  for (size_t i = from; i < to; ++i) sum += entries[i].level.empty() ? 0 : entries[i].level[0].key.size();
  for (size_t i = from; i < to; ++i) {
    for (const IndexEntryLevel& l : entries[i].level) {
      if (!l.key.empty()) sum += static_cast<unsigned char>(l.key[0]);
      if (!l.text.empty()) sum += static_cast<unsigned char>(l.text[0]);
    }
  }
  volatile size_t keep = sum;
  (void)keep;
}

// What the sort keys need to know of each distinct character.
struct RuneInfo {
  rune r;
  uint32_t rank;
  bool num;
  bool letter;
  bool ambiguous;  // its rank is shared, or its bytes may vary
};

// The distinct characters of the input, found through a two-level table
// indexed by code point.
class RuneTable {
 public:
  explicit RuneTable(const IndexCollator& collator) : collator_(collator), pages_(kPages) {}

  // The slot of r, made on first sight.
  uint32_t Add(rune r) {
    uint32_t& cell = Cell(r);
    if (cell == 0) {
      info_.push_back({r, 0, IsNumRune(r), collator_.IsLetter(r), r == RuneError});
      cell = static_cast<uint32_t>(info_.size());
    }
    return cell - 1;
  }

  const RuneInfo& operator[](uint32_t slot) const { return info_[slot]; }

  // Ranks the characters in RuneCmp order from 1; characters that compare
  // equal share a rank. Returns the number of bytes a rank needs.
  int Rank() {
    std::vector<uint32_t> order(info_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    MergeSort(order, [this](uint32_t a, uint32_t b) { return collator_.RuneCmp(info_[a].r, info_[b].r) < 0; });
    uint32_t rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      RuneInfo& cur = info_[order[k]];
      if (k > 0 && collator_.RuneCmp(info_[order[k - 1]].r, cur.r) == 0) {
        info_[order[k - 1]].ambiguous = cur.ambiguous = true;
      } else {
        ++rank;
      }
      cur.rank = rank;
    }
    return rank <= 0xFFFF ? 2 : 3;
  }

 private:
  static constexpr size_t kPages = (0x10FFFF >> 8) + 1;

  uint32_t& Cell(rune r) {
    std::unique_ptr<uint32_t[]>& page = pages_[static_cast<uint32_t>(r) >> 8];
    if (!page) page = std::make_unique<uint32_t[]>(256);
    return page[r & 0xFF];
  }

  const IndexCollator& collator_;
  std::vector<std::unique_ptr<uint32_t[]>> pages_;
  std::vector<RuneInfo> info_;
};

// One distinct string. Its characters wait in the key builder's slot list
// until the ranks are known; then its key (ranks, separator, tail) is
// written once, into the first entry key that holds it.
struct StrKey {
  size_t slots;        // first character's slot in the slot list
  size_t off = 0;      // its rank bytes in the entry keys, once written
  uint64_t value = 0;  // when decimal
  uint32_t count = 0;  // number of characters
  uint32_t len = 0;    // of the rank bytes
  uint32_t raw = 0;    // holds U+FFFD: 1 + the index of its bytes, which the tail needs
  stringType kind = EMPTY_STR;
  bool decimal = false;  // a plain decimal number within 64 bits

  bool wild() const { return kind == NUM_STR && !decimal; }
};

// One entry in the sort: the first eight bytes of its key, big-endian, to
// settle most comparisons without touching the key.
struct Record {
  uint64_t prefix;
  size_t key;  // offset in the key bytes
  uint32_t len;
  uint32_t index;
};

// What SortIndex needs of an entry besides its pages, read while its sort
// key is made, when its levels are at hand.
struct EntryFacts {
  std::string_view text;  // of the last level
  uint32_t level;         // number of levels - 1
  uint32_t group;
};

class KeyBuilder {
 public:
  // With `facts`, also gives the facts of each entry, in input order.
  KeyBuilder(const std::vector<IndexEntry>& entries, const IndexCollator& collator, std::vector<EntryFacts>* facts)
      : entries_(entries), collator_(collator), runes_(collator), facts_(facts) {}

  void Build() {
    ReadStrings();
    width_ = runes_.Rank();
    WriteKeys();
  }

  bool any_wild() const { return any_wild_; }
  std::vector<Record>& records() { return records_; }
  const uint8_t* keys() const { return keys_.data(); }

  // Strcmp on keys.
  int Compare(uint32_t x, uint32_t y) const {
    const StrKey& a = strs_[x];
    const StrKey& b = strs_[y];
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.decimal && b.decimal && a.value != b.value) return a.value < b.value ? -1 : 1;
    size_t n = std::min(a.len, b.len);
    if (int c = std::memcmp(keys_.data() + a.off, keys_.data() + b.off, n)) return c;
    return (a.len > b.len) - (a.len < b.len);
  }

  // IndexEntrySlice::Less on keys.
  bool LevelLess(uint32_t i, uint32_t j) const {
    const uint32_t* a = ids_.data() + ids_at_[i];
    const uint32_t* b = ids_.data() + ids_at_[j];
    size_t na = entries_[i].level.size(), nb = entries_[j].level.size();
    for (size_t k = 0; k < 2 * na; ++k) {
      if (k >= 2 * nb) return false;
      if (int c = Compare(a[k], b[k])) return c < 0;
    }
    return na < nb;
  }

  bool wild(uint32_t i) const { return wild_[i]; }

 private:
  // The one pass over the input: the key and text of every level become
  // string ids, a string equal to the one just seen (the text equal to the
  // key, a level equal to the previous entry's) sharing its id. Entries
  // that share leading levels stand together in the input index.
  void ReadStrings() {
    size_t levels = 0;
    for (const IndexEntry& e : entries_) levels += e.level.size();
    ids_.reserve(2 * levels);
    ids_at_.reserve(entries_.size());
    strs_.reserve(entries_.size() + entries_.size() / 4);
    slots_.reserve(entries_.size() * 8);
    if (facts_) facts_->reserve(entries_.size());
    std::span<const IndexEntryLevel> prev;
    size_t prev_at = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i % kBlock == 0) TouchLevels(entries_, i, std::min(entries_.size(), i + kBlock));
      const IndexEntry& e = entries_[i];
      size_t at = ids_.size();
      ids_at_.push_back(at);
      for (size_t k = 0; k < e.level.size(); ++k) {
        const IndexEntryLevel& l = e.level[k];
        bool as_prev = k < prev.size();
        uint32_t key = as_prev && l.key == prev[k].key ? ids_[prev_at + 2 * k] : AddString(l.key);
        uint32_t text = l.text == l.key                           ? key
                        : as_prev && l.text == prev[k].text ? ids_[prev_at + 2 * k + 1]
                                                            : AddString(l.text);
        ids_.push_back(key);
        ids_.push_back(text);
      }
      if (facts_) {
        // The group follows the first-level key alone.
        bool as_prev = !prev.empty() && e.level[0].key == prev[0].key;
        uint32_t group = as_prev ? facts_->back().group : static_cast<uint32_t>(collator_.Group(e));
        facts_->push_back({e.level.back().text, static_cast<uint32_t>(e.level.size() - 1), group});
      }
      prev = e.level;
      prev_at = at;
    }
  }

  uint32_t AddString(std::string_view s) {
    StrKey k{slots_.size()};
    bool all_num = true, error = false;
    for (std::string_view rest = s; !rest.empty();) {
      DecodedRune d = DecodeRune(rest);
      uint32_t slot = runes_.Add(d.r);
      const RuneInfo& info = runes_[slot];
      if (k.count++ == 0) k.kind = info.num ? NUM_STR : info.letter ? LETTER_STR : SYMBOL_STR;
      all_num = all_num && info.num;
      error = error || d.r == RuneError;
      slots_.push_back(slot);
      rest.remove_prefix(d.size);
    }
    if (error) {
      raws_.push_back(s);
      k.raw = static_cast<uint32_t>(raws_.size());
    }
    if (k.kind == NUM_STR && !all_num) k.kind = NUM_SYMBOL_STR;
    if (k.kind == NUM_STR) k.decimal = ParseDecimal(s, &k.value);
    any_wild_ = any_wild_ || k.wild();
    strs_.push_back(k);
    return static_cast<uint32_t>(strs_.size() - 1);
  }

  // Appends the rank bytes of a string not written yet.
  void WriteRanks(StrKey& k) {
    k.off = keys_.size();
    bool ambiguous = false;
    keys_.resize(keys_.size() + (k.count + 1) * width_);
    uint8_t* out = keys_.data() + k.off;
    const uint32_t* slot = slots_.data() + k.slots;
    for (size_t i = 0; i < k.count; ++i) {
      const RuneInfo& info = runes_[slot[i]];
      ambiguous = ambiguous || info.ambiguous;
      if (width_ == 3) *out++ = static_cast<uint8_t>(info.rank >> 16);
      *out++ = static_cast<uint8_t>(info.rank >> 8);
      *out++ = static_cast<uint8_t>(info.rank);
    }
    std::fill(out, out + width_, 0);  // the separator
    if (ambiguous) {
      // The string's bytes, each zero byte escaped, closed by 0 1. Without
      // U+FFFD they are the encoding of its characters.
      std::string bytes;
      if (k.raw) {
        bytes = raws_[k.raw - 1];
      } else {
        for (size_t i = 0; i < k.count; ++i) AppendRune(&bytes, runes_[slots_[k.slots + i]].r);
      }
      for (char c : bytes) {
        keys_.push_back(static_cast<uint8_t>(c));
        if (c == 0) keys_.push_back(0xFF);
      }
      keys_.push_back(0);
      keys_.push_back(1);
    }
    k.len = static_cast<uint32_t>(keys_.size() - k.off);
  }

  void WriteKeys() {
    size_t size = 0;  // without the tails, which are rare
    for (uint32_t id : ids_) size += 1 + (strs_[id].decimal ? 8 : 0) + (strs_[id].count + 1) * width_;
    keys_.reserve(size + size / 16);
    wild_.assign(entries_.size(), false);
    records_.resize(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      size_t off = keys_.size();
      const uint32_t* ids = ids_.data() + ids_at_[i];
      size_t n = (i + 1 < ids_at_.size() ? ids_at_[i + 1] : ids_.size()) - ids_at_[i];
      for (size_t k = 0; k < n; ++k) {
        StrKey& s = strs_[ids[k]];
        wild_[i] = wild_[i] || s.wild();
        keys_.push_back(static_cast<uint8_t>(s.kind + 1));
        if (s.decimal)
          for (int b = 7; b >= 0; --b) keys_.push_back(static_cast<uint8_t>(s.value >> (8 * b)));
        if (s.len == 0) {
          WriteRanks(s);
        } else {
          size_t at = keys_.size();
          keys_.resize(at + s.len);
          std::memcpy(keys_.data() + at, keys_.data() + s.off, s.len);
        }
      }
      size_t len = keys_.size() - off;
      uint64_t prefix = 0;
      for (size_t b = 0; b < 8; ++b) prefix = (prefix << 8) | (b < len ? keys_[off + b] : 0);
      records_[i] = {prefix, off, static_cast<uint32_t>(len), i};
    }
    slots_ = {};
  }

  const std::vector<IndexEntry>& entries_;
  const IndexCollator& collator_;
  RuneTable runes_;
  std::vector<EntryFacts>* facts_;
  int width_ = 2;
  std::vector<uint32_t> slots_;  // the characters of every string, as slots
  std::vector<StrKey> strs_;
  std::vector<std::string_view> raws_;
  std::vector<uint32_t> ids_;   // per level: key id, text id
  std::vector<size_t> ids_at_;  // per entry: its first id
  std::vector<uint8_t> keys_;   // the entry keys, one after another
  std::vector<bool> wild_;
  std::vector<Record> records_;
  bool any_wild_ = false;
};

// Byte order of two entry keys, a proper prefix first.
inline bool KeyLess(const uint8_t* keys, const Record& a, const Record& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  size_t n = std::min(a.len, b.len);
  if (n > 8)
    if (int c = std::memcmp(keys + a.key + 8, keys + b.key + 8, n - 8)) return c < 0;
  return a.len < b.len;
}

// The input position of each entry in sorted order; with `facts`, also the
// facts of each entry, in input order.
std::vector<uint32_t> SortOrder(const std::vector<IndexEntry>& entries, const IndexCollator& collator,
                                std::vector<EntryFacts>* facts) {
  KeyBuilder keys(entries, collator, facts);
  keys.Build();
  std::vector<Record>& records = keys.records();
  const uint8_t* bytes = keys.keys();
  if (keys.any_wild()) {
    MergeSort(records, [&keys, bytes](const Record& a, const Record& b) {
      if (keys.wild(a.index) || keys.wild(b.index)) return keys.LevelLess(a.index, b.index);
      return KeyLess(bytes, a, b);
    });
  } else {
    MergeSort(records, [bytes](const Record& a, const Record& b) { return KeyLess(bytes, a, b); });
  }
  std::vector<uint32_t> order(records.size());
  for (size_t i = 0; i < records.size(); ++i) order[i] = records[i].index;
  return order;
}

// Reads each entry to be moved, and every page of it, for positions
// [from, to) of the order.
void TouchPages(const std::vector<IndexEntry>& entries, const std::vector<uint32_t>& order, size_t from, size_t to) {
  size_t sum = 0;
  for (size_t i = from; i < to; ++i) sum += entries[order[i]].pagelist.size();
  for (size_t i = from; i < to; ++i) {
    const std::vector<Page*>& pages = entries[order[i]].pagelist;
    sum += pages.empty() ? 0 : pages[0]->numbers.size();
  }
  for (size_t i = from; i < to; ++i)
    for (const Page* p : entries[order[i]].pagelist) sum += p->numbers.size() + p->rangetype;
  volatile size_t keep = sum;
  (void)keep;
}

}  // namespace

void SortEntries(std::vector<IndexEntry>& entries, const IndexCollator& collator) {
  std::vector<uint32_t> order = SortOrder(entries, collator, nullptr);
  std::vector<IndexEntry> sorted;
  sorted.reserve(entries.size());
  for (uint32_t from : order) sorted.push_back(std::move(entries[from]));
  entries.swap(sorted);
}

// ---- Sorting and grouping ----

OutputIndex IndexSorter::SortIndex(InputIndex& input, const OutputStyle& style, const OutputOptions& option,
                                   Arena& arena) const {
  OutputIndex out;
  out.groups = InitGroups(style);
  std::vector<IndexEntry>& entries = input.entries;
  std::vector<EntryFacts> facts;  // in input order
  std::vector<uint32_t> order = SortOrder(entries, *collator_, &facts);
  PageSorter pages = NewPageSorter(style, option, arena);

  // Each group's items are made in place.
  std::vector<size_t> count(out.groups.size());
  for (const EntryFacts& f : facts) ++count[f.group];
  for (size_t g = 0; g < count.size(); ++g) out.groups[g].items.reserve(count[g]);

  // The entries move into sorted order as their pages are done.
  std::vector<IndexEntry> sorted;
  sorted.reserve(entries.size());
  for (size_t i = 0; i < order.size(); ++i) {
    if (i % kBlock == 0) TouchPages(entries, order, i, std::min(order.size(), i + kBlock));
    sorted.push_back(std::move(entries[order[i]]));
    const EntryFacts& f = facts[order[i]];
    out.groups[f.group].items.push_back({f.level, f.text, Merge(pages, Sort(pages, sorted.back()))});
  }
  entries.swap(sorted);
  return out;
}

IndexSorter NewIndexSorter(std::string_view method) {
  static const ReadingIndexCollator reading;
  static const StrokeIndexCollator stroke;
  static const RadicalIndexCollator radical;
  if (method == "pinyin" || method == "reading") return IndexSorter(&reading);
  if (method == "bihua" || method == "stroke") return IndexSorter(&stroke);
  if (method == "bushou" || method == "radical") return IndexSorter(&radical);
  log::Fatal("未知排序方式");
}

}  // namespace hanzisorter
