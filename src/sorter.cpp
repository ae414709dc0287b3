#include "sorter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

#include "arena.h"
#include "dictionary.h"
#include "bytes.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "pagesorter.h"
#include "permute.h"
#include "radix.h"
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

namespace {

// The character steps of Strcmp with the readings that the words give.
int64_t StrcmpRead(std::string_view a, std::string_view b, const ReadingDictionary& words) {
  std::u32string da = DecodeAll(a), db = DecodeAll(b);
  std::span<const rune> ca(reinterpret_cast<const rune*>(da.data()), da.size());
  std::span<const rune> cb(reinterpret_cast<const rune*>(db.data()), db.size());
  std::vector<uint32_t> ia, ib;
  words.Read(ca, &ia);
  words.Read(cb, &ib);
  for (size_t i = 0; i < ca.size(); ++i) {
    if (i >= cb.size()) return 1;
    std::string_view ra = ia[i] ? words.Reading(ia[i]) : std::string_view();
    std::string_view rb = ib[i] ? words.Reading(ib[i]) : std::string_view();
    if (int64_t c = RuneCmpRead(ca[i], ra, cb[i], rb)) return c;
  }
  if (cb.size() > ca.size()) return -1;
  return collate::CompareBytes(a, b);
}

}  // namespace

int64_t IndexEntrySlice::Strcmp(std::string_view a, std::string_view b) const {
  stringType ta = getStringType(*colattor, a), tb = getStringType(*colattor, b);
  if (ta != tb) return ta < tb ? -1 : 1;
  if (int d = DecimalStrcmp(a, b)) return d;
  if (words) return StrcmpRead(a, b, *words);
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
// exactly as Strcmp would; these entries are few, and are sorted apart
// and then merged into the others. The sorts and the merge are safe with
// any comparison, so a mix that has no consistent order still sorts.

namespace {

// A stable merge sort that reads and writes only inside the range whatever
// `less` answers.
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
  // The halves are sorted one after the other, so they share the buffer,
  // which needs room for half the range.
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

// Merges the sorted `few` into the sorted `many`, which grows by their
// number: each of `few`, from the last, finds its place among the rest of
// `many` by binary search, and the records after that place move up at once.
template <class T, class Less>
void MergeInto(PageVector<T>& many, const std::vector<T>& few, const Less& less) {
  size_t i = many.size();
  many.Append(few.size());
  T* a = many.data();
  size_t k = many.size();  // a[k, size) is merged
  for (size_t j = few.size(); j-- > 0;) {
    const T& x = few[j];
    size_t lo = 0, hi = i;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (less(x, a[mid])) hi = mid;
      else lo = mid + 1;
    }
    std::memmove(static_cast<void*>(a + k - (i - lo)), a + lo, (i - lo) * sizeof(T));
    k -= i - lo;
    a[--k] = x;
    i = lo;
  }
}

// DecodeRune, with the common one- and three-byte characters taken first.
inline DecodedRune NextRune(std::string_view s) {
  auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return {c0, 1};
  // E1..EC and EE..EF lead three-byte characters with no further limits.
  if (c0 >= 0xE1 && c0 <= 0xEF && c0 != 0xED && s.size() >= 3) {
    auto c1 = static_cast<unsigned char>(s[1]), c2 = static_cast<unsigned char>(s[2]);
    if ((c1 & 0xC0) == 0x80 && (c2 & 0xC0) == 0x80)
      return {static_cast<rune>((c0 & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F)), 3};
  }
  return DecodeRune(s);
}

// What the sort keys need to know of each distinct character, or of a
// character with the reading that a word gives it.
struct RuneInfo {
  rune r;
  uint32_t rank;
  bool ambiguous;            // its rank is shared, or its bytes may vary
  std::string_view reading;  // a word's; empty: the collator's own order
  std::string_view value;    // what the collator compares: the word's reading, or the table's value
};

// The distinct characters of the input, found through a two-level table
// indexed by code point.
class RuneTable {
 public:
  explicit RuneTable(const IndexCollator& collator) : collator_(collator), pages_(kPages) {}

  // The slot of r, made on first sight, with its kind (see kind) above
  // kKindShift.
  uint32_t Add(rune r) {
    uint32_t& cell = Cell(r);
    if (cell == 0) cell = New(r, {});
    return cell - 1;
  }

  // The same for r read as a word reads it, `id` naming that reading.
  uint32_t AddRead(rune r, uint32_t id, std::string_view reading) {
    uint32_t& cell = read_[(uint64_t{id} << 21) | static_cast<uint32_t>(r)];
    if (cell == 0) cell = New(r, reading);
    return cell - 1;
  }

  // What the keys read of each character: whether it is a number, a letter,
  // or plain (without a value of the collator's, so that it may share its
  // rank with another: letters that differ in case), kept with its slot in
  // the table's cell, so that a lookup reads one place; once ranked, its
  // rank with kAmbiguous set where the rank is shared, in a small array
  // that stays in the cache.
  static constexpr uint8_t kNum = 1, kLetter = 2, kPlain = 4;
  static constexpr int kKindShift = 29;  // far more slots than memory holds
  static constexpr uint32_t kSlotMask = (uint32_t{1} << kKindShift) - 1;
  static constexpr uint32_t kAmbiguous = uint32_t{1} << 31;
  static uint8_t kind(uint32_t added) { return static_cast<uint8_t>(added >> kKindShift); }
  static uint32_t slot(uint32_t added) { return added & kSlotMask; }
  uint32_t rank(uint32_t slot) const { return ranks_[slot]; }

  // Ranks the characters in RuneCmp order from 1; characters that compare
  // equal share a rank. Returns the number of bytes a rank needs.
  int Rank() {
    // The collator's keys settle most comparisons.
    std::vector<Keyed> order(info_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = {collator_.RuneKey(info_[i].r, info_[i].value), i};
    std::sort(order.begin(), order.end(), [this](const Keyed& a, const Keyed& b) { return KeyCmp(a, b) < 0; });
    uint32_t rank = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      RuneInfo& cur = info_[order[k].slot];
      if (k > 0 && KeyCmp(order[k - 1], order[k]) == 0) {
        info_[order[k - 1].slot].ambiguous = cur.ambiguous = true;
      } else {
        ++rank;
      }
      cur.rank = rank;
    }
    ranks_.resize(info_.size());
    for (size_t i = 0; i < info_.size(); ++i) ranks_[i] = info_[i].rank | (info_[i].ambiguous ? kAmbiguous : 0);
    return rank <= 0xFFFF ? 2 : 3;
  }

 private:
  static constexpr size_t kPages = (0x10FFFF >> 8) + 1;

  // A character with its key, in the sort.
  struct Keyed {
    RuneOrderKey key;
    uint32_t slot;
  };

  // RuneCmp, or RuneCmpRead where a word gives a reading, through the keys
  // where they decide.
  int64_t KeyCmp(const Keyed& a, const Keyed& b) const {
    if (a.key.high != b.key.high) return a.key.high < b.key.high ? -1 : 1;
    if (a.key.exact && b.key.exact) return (a.key.low > b.key.low) - (a.key.low < b.key.low);
    const RuneInfo& x = info_[a.slot];
    const RuneInfo& y = info_[b.slot];
    return collator_.RuneCmpValues(x.r, x.value, y.r, y.value);
  }

  // 1 + the slot of a new character, with its kind. The table is read
  // once per character, not once per comparison.
  uint32_t New(rune r, std::string_view reading) {
    bool num = IsNumRune(r), letter = collator_.IsLetter(r);
    std::string_view value = reading.empty() ? collator_.RuneValue(r) : reading;
    info_.push_back({r, 0, r == RuneError, reading, value});
    uint32_t kind = (num ? kNum : 0) | (letter ? kLetter : 0) | (value.empty() || r == RuneError ? kPlain : 0);
    return static_cast<uint32_t>(info_.size()) | kind << kKindShift;
  }

  uint32_t& Cell(rune r) {
    std::unique_ptr<uint32_t[]>& page = pages_[static_cast<uint32_t>(r) >> 8];
    if (!page) page = std::make_unique<uint32_t[]>(256);
    return page[r & 0xFF];
  }

  const IndexCollator& collator_;
  std::vector<std::unique_ptr<uint32_t[]>> pages_;
  std::vector<RuneInfo> info_;
  std::vector<uint32_t> ranks_;
  std::unordered_map<uint64_t, uint32_t> read_;  // (reading id, character): 1 + slot
};

// One distinct string: its kind, and where its string key lies among the
// string keys: the value of a plain decimal (eight bytes, big-endian), then
// the rank bytes (ranks, separator, tail). Until the keys are written, `off`
// and `len` hold the string itself.
struct StrKey {
  uint64_t off = 0;  // of the rank bytes, after the eight of the value of a decimal
  uint32_t len = 0;  // of the rank bytes
  uint8_t kind = EMPTY_STR;
  bool decimal = false;    // a plain decimal number within 64 bits
  // A character's rank is shared: the key has a tail. Until the keys are
  // written: a character may share its rank (kPlain), a hint only.
  bool ambiguous = false;

  std::string_view text() const { return {reinterpret_cast<const char*>(off), len}; }
  bool wild() const { return kind == NUM_STR && !decimal; }
};

// One entry in the sort: the first twenty bytes of its serialization (see
// KeyBuilder), which settle most comparisons without reading further.
struct Record {
  uint64_t hi;
  uint64_t mid;
  uint32_t lo;
  uint32_t index;
};

// Collects the first twenty bytes written to it as three big-endian numbers,
// zero padded.
class Prefix {
 public:
  static constexpr size_t kBytes = 20;
  // Each returns false once the bytes are there.
  bool Byte(uint8_t b) {
    bytes_[got_++] = b;
    return got_ < kBytes;
  }
  bool Bytes(const uint8_t* p, size_t n) {
    size_t m = std::min(n, kBytes - got_);
    std::memcpy(bytes_ + got_, p, m);
    got_ += m;
    return got_ < kBytes;
  }
  Record Finish(uint32_t index) const {
    uint64_t hi, mid;
    uint32_t lo;
    std::memcpy(&hi, bytes_, 8);
    std::memcpy(&mid, bytes_ + 8, 8);
    std::memcpy(&lo, bytes_ + 16, 4);
    return {__builtin_bswap64(hi), __builtin_bswap64(mid), __builtin_bswap32(lo), index};
  }

 private:
  size_t got_ = 0;
  uint8_t bytes_[kBytes] = {};
};

// The sort keys of a list of entries. An entry's serialization, whose byte
// order is the order of Less wherever Strcmp is consistent, is for each
// level: the key's kind (one byte, + 1), its value when it is a plain
// decimal (eight bytes), its rank bytes; then one byte for how the text
// compares with the key (1 before, 2 equal, 3 after) and, unless equal, the
// text the same way as the key. Texts are mostly their keys and then cost
// one byte; string keys end in their separator (or tail), so none is a
// prefix of another. Only the first twenty bytes are kept, in the records;
// records with equal prefixes are compared level by level.
class KeyBuilder {
 public:
  // With `groups`, each entry's group is filed there too, by its place in
  // `entries`.
  KeyBuilder(const std::vector<IndexEntry>& entries, const IndexCollator& collator, const ReadingDictionary* words,
             std::vector<uint16_t>* groups)
      : entries_(entries), collator_(collator), runes_(collator), words_(words), groups_(groups) {}

  void Build() {
    ReadStrings();
    width_ = runes_.Rank();
    WriteStringKeys();
    MakeRecords();
  }

  PageVector<Record>& records() { return records_; }

  // Strcmp on string keys.
  int Compare(uint32_t x, uint32_t y) const {
    if (x == y) return 0;
    const StrKey& a = strs_[x];
    const StrKey& b = strs_[y];
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.decimal && b.decimal) {
      if (int c = std::memcmp(keys_.data() + a.off - 8, keys_.data() + b.off - 8, 8)) return c;
    }
    size_t n = std::min(a.len, b.len);
    if (int c = std::memcmp(keys_.data() + a.off, keys_.data() + b.off, n)) return c;
    return (a.len > b.len) - (a.len < b.len);
  }

  // IndexEntrySlice::Less on string keys, as -1, 0 or +1.
  int LevelCmp(uint32_t i, uint32_t j) const {
    const uint32_t* a = ids_.data() + ids_at_[i];
    const uint32_t* b = ids_.data() + ids_at_[j];
    size_t na = ids_size_[i], nb = ids_size_[j];  // two ids a level
    // An entry and its parents share their ids: only the lengths differ.
    if (a == b) return (na > nb) - (na < nb);
    for (size_t k = 0; k < na; ++k) {
      if (k >= nb) return 1;
      if (int c = Compare(a[k], b[k])) return c;
    }
    return na < nb ? -1 : 0;
  }

  // Less by the levels; entries with equal levels keep their input order,
  // so that every sort below gives the one order a stable sort gives.
  bool LevelLess(const Record& a, const Record& b) const {
    int c = LevelCmp(a.index, b.index);
    return c != 0 ? c < 0 : a.index < b.index;
  }

  // The same through the prefixes first, for entries without wild strings.
  bool RecordLess(const Record& a, const Record& b) const {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.mid != b.mid) return a.mid < b.mid;
    if (a.lo != b.lo) return a.lo < b.lo;
    return LevelLess(a, b);
  }

  // The records of the entries with a wild string, apart from the others.
  std::vector<Record>& wild_records() { return wild_records_; }

 private:
  // Fetches the levels and strings of the entries a few places ahead: they
  // lie all over the arena. Always inlined: GCC takes a function that only
  // prefetches for one without effects and drops the call.
  [[gnu::always_inline]] void Prefetch(size_t i) const {
    if (i + 32 < entries_.size()) {
      // A list of two levels or more can span two cache lines.
      __builtin_prefetch(entries_[i + 32].level.data());
      __builtin_prefetch(&entries_[i + 32].level.back().text);
    }
    if (i + 16 < entries_.size()) {
      // The first levels only: a deep entry's parents stand after it, and
      // fetching all their levels would cost the square of its depth.
      std::span<const IndexEntryLevel> levels = entries_[i + 16].level;
      for (const IndexEntryLevel& l : levels.first(std::min<size_t>(levels.size(), 4))) {
        __builtin_prefetch(l.key.data());
        if (l.text.data() != l.key.data()) __builtin_prefetch(l.text.data());
      }
    }
  }

  // The one pass over the input that finds the strings: the key and text of
  // every level become string ids, a string equal to the one just seen (the
  // text equal to the key, a level equal to the previous entry's) sharing
  // its id. A new entry and the parents it added stand together in the
  // input index. The characters of each new string are kept as slots, so that no
  // later pass reads the entries again.
  void ReadStrings() {
    size_t levels = 0;
    std::span<const IndexEntryLevel> prev;
    for (const IndexEntry& e : entries_) {
      if (!SharesLevels(e, prev)) levels += e.level.size();
      prev = e.level;
    }
    ids_.Reserve(2 * levels);
    strs_.Reserve(2 * levels);
    ids_at_.Reserve(entries_.size());
    ids_size_.Reserve(entries_.size());
    slots_.Reserve(16 * levels);  // only what is used is ever touched
    prev = {};
    size_t prev_at = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      Prefetch(i);
      const IndexEntry& e = entries_[i];
      ids_size_.push_back(static_cast<uint32_t>(2 * e.level.size()));
      if (SharesLevels(e, prev)) {
        // A parent after its entry: the leading ids of the entry are its
        // ids, so memory grows with an entry's depth, not its square.
        ids_at_.push_back(static_cast<uint32_t>(prev_at));
        if (groups_) AddGroup(i, prev_at, !e.level.empty());
        prev = e.level;
        continue;
      }
      size_t at = ids_.size();
      ids_at_.push_back(static_cast<uint32_t>(at));
      for (size_t k = 0; k < e.level.size(); ++k) {
        const IndexEntryLevel& l = e.level[k];
        bool as_prev = k < prev.size();
        uint32_t key = as_prev && SameText(l.key, prev[k].key) ? ids_[prev_at + 2 * k] : AddString(l.key);
        if (k == 0) key_first_read_ = first_read_;
        uint32_t text = SameText(l.text, l.key)                       ? key
                        : as_prev && SameText(l.text, prev[k].text) ? ids_[prev_at + 2 * k + 1]
                                                                : AddString(l.text);
        ids_.push_back(key);
        ids_.push_back(text);
      }
      if (groups_) AddGroup(i, at, i > 0 && !e.level.empty() && !prev.empty() && ids_[at] == ids_[prev_at]);
      prev = e.level;
      prev_at = at;
    }
  }

  // Whether the entry's levels are the leading part of the level array of
  // the entry before it, as a parent's are of the entry that added it.
  static bool SharesLevels(const IndexEntry& e, std::span<const IndexEntryLevel> prev) {
    return !e.level.empty() && e.level.data() == prev.data() && e.level.size() <= prev.size();
  }

  // The group follows the first-level key alone: an entry whose key is the
  // previous entry's has its group. `at` is the entry's first id.
  void AddGroup(size_t i, size_t at, bool as_prev) {
    const IndexEntry& e = entries_[i];
    uint16_t g;
    if (as_prev) g = groups_->back();
    else if (words_) g = static_cast<uint16_t>(GroupRead(e, key_first_read_ ? words_->Reading(key_first_read_) : ""));
    else g = Group(e, strs_[ids_[at]]);
    groups_->push_back(g);
  }

  // The collator's group of an entry whose key is k. Unless the key is all
  // numbers (or empty) it follows the key's first character, so the
  // collator is asked once for each first character.
  uint16_t Group(const IndexEntry& e, const StrKey& k) {
    std::string_view key = e.level[0].key;
    if (key.empty() || k.kind == NUM_STR) return static_cast<uint16_t>(collator_.Group(e));
    // The character is in the table already: the key was read.
    uint32_t slot = RuneTable::slot(runes_.Add(NextRune(key).r));
    if (slot >= first_groups_.size()) first_groups_.resize(slot + 1, kNoGroup);
    if (first_groups_[slot] == kNoGroup) first_groups_[slot] = static_cast<uint16_t>(collator_.Group(e));
    return first_groups_[slot];
  }

  // Calls f with the slot and kind (as Add gives them) of the characters
  // of s in turn, each read through the words when there are any.
  template <class F>
  void ForEachSlot(std::string_view s, const F& f) {
    if (!words_) {
      for (std::string_view rest = s; !rest.empty();) {
        DecodedRune d = NextRune(rest);
        f(runes_.Add(d.r));
        rest.remove_prefix(d.size);
      }
      return;
    }
    chars_.clear();
    for (std::string_view rest = s; !rest.empty();) {
      DecodedRune d = NextRune(rest);
      chars_.push_back(d.r);
      rest.remove_prefix(d.size);
    }
    bool read = words_->Read(chars_, &read_ids_);
    first_read_ = read && !chars_.empty() ? read_ids_[0] : 0;
    for (size_t i = 0; i < chars_.size(); ++i) {
      uint32_t id = read ? read_ids_[i] : 0;
      f(id ? runes_.AddRead(chars_[i], id, words_->Reading(id)) : runes_.Add(chars_[i]));
    }
  }

  // The slots of the strings one after another, each string's closed by
  // kEnd; a slot of kEscape or more takes three units.
  static constexpr uint16_t kEnd = 0xFFFF;
  static constexpr uint16_t kEscape = 0xFFFE;

  void PutSlot(uint32_t slot) {
    if (slot < kEscape) {
      slots_.push_back(static_cast<uint16_t>(slot));
      return;
    }
    slots_.push_back(kEscape);
    slots_.push_back(static_cast<uint16_t>(slot >> 16));
    slots_.push_back(static_cast<uint16_t>(slot));
  }

  // The next slot of a string at p; false at its end, p then past it.
  static bool NextSlot(const uint16_t*& p, uint32_t* slot) {
    uint16_t u = *p++;
    if (u == kEnd) return false;
    if (u == kEscape) {
      *slot = uint32_t{p[0]} << 16 | p[1];
      p += 2;
    } else {
      *slot = u;
    }
    return true;
  }

  uint32_t AddString(std::string_view s) {
    StrKey k;
    bool all_num = true, first = true;
    ForEachSlot(s, [&](uint32_t added) {
      uint8_t kind = RuneTable::kind(added);
      bool num = kind & RuneTable::kNum;
      if (first) k.kind = static_cast<uint8_t>(num ? NUM_STR : kind & RuneTable::kLetter ? LETTER_STR : SYMBOL_STR);
      first = false;
      all_num = all_num && num;
      k.ambiguous = k.ambiguous || (kind & RuneTable::kPlain);
      PutSlot(RuneTable::slot(added));
    });
    slots_.push_back(kEnd);
    uint64_t value;
    if (k.kind == NUM_STR && !all_num) k.kind = NUM_SYMBOL_STR;
    if (k.kind == NUM_STR) k.decimal = ParseDecimal(s, &value);
    any_wild_ = any_wild_ || k.wild();
    k.off = reinterpret_cast<uintptr_t>(s.data());
    k.len = static_cast<uint32_t>(s.size());
    // The most the key can take: value, a rank of three bytes per byte,
    // separator, and a tail of every byte escaped.
    key_bytes_ += 8 + (s.size() + 1) * 3 + 2 * s.size() + 2;
    strs_.push_back(k);
    return static_cast<uint32_t>(strs_.size() - 1);
  }

  // The second pass, once the ranks are known: the key of each string from
  // its slots, in one sweep. Only a decimal's digits and the bytes of a
  // string whose key has a tail are read again, fetched a few strings ahead:
  // those of every string that may need a tail (see StrKey::ambiguous).
  void WriteStringKeys() {
    keys_.Reserve(key_bytes_);
    const uint16_t* p = slots_.data();
    constexpr size_t kAhead = 16;
    for (size_t j = 0; j < strs_.size(); ++j) {
      if (j + kAhead < strs_.size()) {
        const StrKey& ahead = strs_[j + kAhead];
        if (ahead.ambiguous || ahead.decimal) __builtin_prefetch(ahead.text().data());
      }
      WriteKey(strs_[j], p);
    }
    slots_.Release();
  }

  void WriteKey(StrKey& k, const uint16_t*& p) {
    std::string_view s = k.text();
    if (k.decimal) {
      uint64_t value = 0;
      ParseDecimal(s, &value);
      uint8_t* out = keys_.Append(8);
      for (int b = 7; b >= 0; --b) *out++ = static_cast<uint8_t>(value >> (8 * b));
    }
    k.off = keys_.size();
    // Room for a rank per byte, the most characters there can be.
    uint8_t* out = keys_.Append((s.size() + 1) * width_);
    uint32_t slot;
    bool ambiguous = false;
    while (NextSlot(p, &slot)) {
      uint32_t rank = runes_.rank(slot);
      ambiguous = ambiguous || (rank & RuneTable::kAmbiguous);
      rank &= ~RuneTable::kAmbiguous;
      if (width_ == 3) *out++ = static_cast<uint8_t>(rank >> 16);
      *out++ = static_cast<uint8_t>(rank >> 8);
      *out++ = static_cast<uint8_t>(rank);
    }
    out = std::fill_n(out, width_, 0);  // the separator
    keys_.Truncate(static_cast<size_t>(out - keys_.data()));
    k.ambiguous = ambiguous;
    if (ambiguous) {
      // The string's own bytes, each zero byte escaped, closed by 0 1.
      for (char c : s) {
        keys_.push_back(static_cast<uint8_t>(c));
        if (c == 0) keys_.push_back(0xFF);
      }
      keys_.push_back(0);
      keys_.push_back(1);
    }
    k.len = static_cast<uint32_t>(keys_.size() - k.off);
  }

  // The serialization of one string, into the prefix.
  bool AddToPrefix(Prefix& prefix, uint32_t id) const {
    const StrKey& s = strs_[id];
    if (!prefix.Byte(static_cast<uint8_t>(s.kind + 1))) return false;
    size_t value_bytes = s.decimal ? 8 : 0;
    return prefix.Bytes(keys_.data() + s.off - value_bytes, s.len + value_bytes);
  }

  // Fetches the first strings of the entries a few places ahead: first
  // where their keys lie, then the keys.
  [[gnu::always_inline]] void PrefetchKeys(size_t i) const {
    if (i + 16 < entries_.size() && ids_size_[i + 16] > 0) __builtin_prefetch(&strs_[ids_[ids_at_[i + 16]]]);
    if (i + 8 < entries_.size() && ids_size_[i + 8] > 0) {
      const StrKey& k = strs_[ids_[ids_at_[i + 8]]];
      __builtin_prefetch(keys_.data() + k.off - (k.decimal ? 8 : 0));
    }
  }

  void MakeRecords() {
    records_.Reserve(entries_.size());
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      PrefetchKeys(i);
      const uint32_t* ids = ids_.data() + ids_at_[i];
      size_t n = ids_size_[i] / 2;
      bool wild = false;
      if (any_wild_)
        for (size_t k = 0; k < 2 * n; ++k) wild = wild || strs_[ids[k]].wild();
      Prefix prefix;
      for (size_t k = 0; k < n; ++k) {
        uint32_t key = ids[2 * k], text = ids[2 * k + 1];
        if (!AddToPrefix(prefix, key)) break;
        // For an entry with a wild string any tag will do: such entries
        // are compared level by level.
        int c = Compare(text, key);
        if (!prefix.Byte(static_cast<uint8_t>(2 + (c > 0) - (c < 0)))) break;
        if (c != 0 && !AddToPrefix(prefix, text)) break;
      }
      if (wild) wild_records_.push_back(prefix.Finish(i));
      else records_.push_back(prefix.Finish(i));
    }
  }

  const std::vector<IndexEntry>& entries_;
  const IndexCollator& collator_;
  RuneTable runes_;
  const ReadingDictionary* words_;
  std::vector<uint16_t>* groups_;
  static constexpr uint16_t kNoGroup = 0xFFFF;
  std::vector<uint16_t> first_groups_;  // by the slot of a key's first character
  std::vector<rune> chars_;         // of a string read through the words
  std::vector<uint32_t> read_ids_;  // their reading ids
  uint32_t first_read_ = 0;         // read_ids_[0] of the last string read, or 0
  uint32_t key_first_read_ = 0;     // that of the entry's first-level key
  int width_ = 2;
  // The large arrays are PageVectors, whose memory costs far fewer page
  // faults than a std::vector's.
  PageVector<StrKey> strs_;
  PageVector<uint32_t> ids_;     // per level: key id, text id
  PageVector<uint32_t> ids_at_;  // per entry: its first id
  PageVector<uint32_t> ids_size_;  // per entry: its number of ids
  PageVector<uint16_t> slots_;   // the characters of every string, as slots
  size_t key_bytes_ = 0;         // room for the keys of every string
  PageVector<uint8_t> keys_;     // the rank bytes of every string
  PageVector<Record> records_;  // of the entries without wild strings
  std::vector<Record> wild_records_;
  bool any_wild_ = false;
};

}  // namespace

namespace {

// SortEntries, which also gives the group of each entry in its new place
// when `groups` is set.
void SortEntries(std::vector<IndexEntry>& entries, const IndexCollator& collator, const ReadingDictionary* words,
                 std::vector<uint16_t>* groups) {
  PageVector<Record> records;
  std::vector<uint16_t> found;
  {
    if (groups) found.reserve(entries.size());
    KeyBuilder keys(entries, collator, words, groups ? &found : nullptr);
    keys.Build();
    records = std::move(keys.records());
    // Entries without wild strings sort by their keys; the few with them
    // level by level, and join the others by binary search. On an input
    // whose order is consistent that is the exact order; on any other the
    // result is still a permutation: no step leaves its range whatever the
    // comparison answers.
    auto less = [&keys](const Record& a, const Record& b) { return keys.RecordLess(a, b); };
    RadixSortRanges(
        records.begin(), records.end(), [](const Record& r) { return r.hi; },
        [&less](Record* from, Record* to, bool tied) {
          if (!tied) {
            std::sort(from, to, less);
            return;
          }
          // Equal first words, mostly the sub-entries of one entry: on by
          // the next.
          RadixSort(
              from, to, [](const Record& r) { return r.mid; }, less);
        });
    std::vector<Record>& wild = keys.wild_records();
    if (!wild.empty()) {
      // Their comparison may have no consistent order, and then where each
      // starts decides where it ends: they start in the order of their
      // levels' bytes, whatever order they came in.
      std::sort(wild.begin(), wild.end(), [&entries](const Record& a, const Record& b) {
        return CompareIndexEntry(entries[a.index], entries[b.index]) < 0;
      });
      auto level_less = [&keys](const Record& a, const Record& b) { return keys.LevelLess(a, b); };
      MergeSort(wild, level_less);
      MergeInto(records, wild, level_less);
    }
  }
  // The new order goes into the front of the records' own memory, which
  // is already mapped: each index lands before any record still unread.
  std::span<uint32_t> from(reinterpret_cast<uint32_t*>(records.data()), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    uint32_t index = records[i].index;
    from[i] = index;
  }
  if (groups) {
    groups->resize(from.size());
    for (size_t i = 0; i < from.size(); ++i) (*groups)[i] = found[from[i]];
  }
  PermuteInPlace<IndexEntry>(entries, from);
}

}  // namespace

void SortEntries(std::vector<IndexEntry>& entries, const IndexCollator& collator, const ReadingDictionary* words) {
  SortEntries(entries, collator, words, nullptr);
}

// ---- Sorting and grouping ----

namespace {

// The sorted entries' levels and pages lie all over the arena: fetch them a
// few entries ahead, each step one pointer further. A page's numbers lie
// right before it. Always inlined, as KeyBuilder::Prefetch.
[[gnu::always_inline]] inline void Prefetch(const std::vector<IndexEntry>& entries, size_t i) {
  if (i + 32 < entries.size()) {
    // The text is what is read; it may lie in the level's second line.
    __builtin_prefetch(&entries[i + 32].level.back().text);
    __builtin_prefetch(entries[i + 32].pagelist.data());
  }
  if (i + 16 < entries.size()) {
    const IndexEntry& e = entries[i + 16];
    // A page record may end in the next cache line, and its number, read
    // first, lies right before it, maybe in the line before.
    for (const Page* p : e.pagelist) {
      __builtin_prefetch(reinterpret_cast<const char*>(p) - sizeof(PageNumber));
      __builtin_prefetch(p);
      __builtin_prefetch(&p->rangetype);
    }
  }
}

}  // namespace

OutputIndex IndexSorter::SortIndex(InputIndex& input, const OutputStyle& style, const OutputOptions& option,
                                   Arena& arena) const {
  OutputIndex out;
  out.groups = InitGroups(style);
  std::vector<IndexEntry>& entries = input.entries;
  const ReadingDictionary* words = collator_->ReadsWords() ? option.readings.get() : nullptr;
  // The group of each entry comes with the sort, which reads the entries'
  // keys anyway; each group's items are then made in place.
  std::vector<uint16_t> group;  // the collators have at most 242 groups
  SortEntries(entries, *collator_, words, &group);
  PageSorter pages = NewPageSorter(style, option, arena);
  std::vector<size_t> count(out.groups.size());
  for (uint16_t g : group) ++count[g];
  // The groups' arrays, most smaller than a 2 MB page, mostly lie one
  // after another on the heap, where they would fault in page by page:
  // the stretch is filled in one call instead.
  uintptr_t low = UINTPTR_MAX, high = 0;
  size_t bytes = 0;
  for (size_t g = 0; g < count.size(); ++g) {
    out.groups[g].items.reserve(count[g]);
    if (count[g] == 0) continue;
    auto at = reinterpret_cast<uintptr_t>(out.groups[g].items.data());
    low = std::min(low, at);
    high = std::max(high, at + count[g] * sizeof(IndexItem));
    bytes += count[g] * sizeof(IndexItem);
    AdviseHugePages(out.groups[g].items.data(), count[g] * sizeof(IndexItem));
  }
  if (high > low && high - low <= 2 * bytes) PopulatePages(reinterpret_cast<const void*>(low), high - low);

  std::vector<PageRange> ranges;
  for (size_t i = 0; i < entries.size(); ++i) {
    Prefetch(entries, i);
    IndexEntry& e = entries[i];
    SortAndMerge(pages, e, &ranges);
    out.groups[group[i]].items.push_back(
        {static_cast<int64_t>(e.level.size()) - 1, e.level.back().text, arena.SaveArray<PageRange>(ranges)});
  }
  return out;
}

IndexSorter NewIndexSorter(std::string_view method) {
  static const ReadingIndexCollator reading;
  static const StrokeIndexCollator stroke;
  static const RadicalIndexCollator radical;
  if (method == "pinyin" || method == "reading") return IndexSorter(&reading);
  if (method == "bihua" || method == "stroke") return IndexSorter(&stroke);
  if (method == "bushou" || method == "radical") return IndexSorter(&radical);
  log::Print("未知排序方式");
  log::Fatalf("排序方式 '%s' 无效，可以使用 pinyin (reading)、bihua (stroke) 或 bushou (radical)\n", {method});
}

OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option, const OutputStyle& style,
                           Arena& arena) {
  IndexSorter sorter = NewIndexSorter(option.sort);
  OutputIndex o = sorter.SortIndex(input, style, option, arena);
  o.style = &style;
  o.option = &option;
  return o;
}

}  // namespace hanzisorter
