// The byte keys of the fast entry sort: every string turned once into a key
// whose byte order is the order of IndexEntrySlice::Strcmp, and each entry
// into a record of the first bytes of its levels' keys one after another.
//
// A string key is: for an ASCII decimal number of at most 64 bits its
// value (StringKeyLayout::kValueBytes, big-endian); the rank of each
// character in the collator's character order (two bytes, or three where
// there are more ranks than two bytes hold); a separator of zero bytes of
// a rank's width (below every rank, so a shorter string sorts first); and,
// only when a character's rank is shared with another character (letters
// that differ in case, U+FFFD from bytes that do not decode), the string's
// own bytes, escaped, to break the tie by byte order. Strings with equal
// ranks throughout therefore carry that tail both or neither. The kind
// stands beside the key, in StrKey, and in the entry's serialization.
//
// The one place where no byte order can agree with Strcmp is an all-number
// string that is not a 64-bit ASCII decimal ("wild": full-width digits,
// more than 20 digits): against a decimal it compares by characters, while
// decimals among themselves compare by value. An entry with such a string
// is compared level by level, string key against string key, exactly as
// Strcmp would; the sorter sorts these few apart and merges them in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "collator.h"
#include "index.h"
#include "sorter.h"
#include "utf8.h"

namespace hanzisorter {

class ReadingDictionary;

namespace sortkey {

// Where each piece of a string key stands and how large it is; the key's
// writer and every reader of it go by these.
struct StringKeyLayout {
  // A decimal's value, right before the rank bytes.
  static constexpr size_t kValueBytes = 8;
  // A rank takes two bytes while the ranks fit in them, else three.
  static constexpr uint32_t kMaxShortRank = 0xFFFF;
  static constexpr int kShortRankBytes = 2;
  static constexpr int kLongRankBytes = 3;
  static int RankBytes(uint32_t ranks) { return ranks <= kMaxShortRank ? kShortRankBytes : kLongRankBytes; }
  // The tail: the string's bytes, a zero byte followed by kTailEscape, then
  // kTailEnd, which sorts below every escaped byte.
  static constexpr uint8_t kTailEscape = 0xFF;
  static constexpr uint8_t kTailEnd[2] = {0, 1};

  // The most a key of a string of n bytes takes: value, a rank of the
  // larger width per byte, separator, and a tail of every byte escaped.
  static constexpr size_t MaxBytes(size_t n) {
    return kValueBytes + (n + 1) * kLongRankBytes + 2 * n + sizeof kTailEnd;
  }
};

// The characters of every string as they are read, before the ranks are
// known: the slot of each character in the RuneTable, a string closed by
// kEnd. A slot below kEscape is one unit; a larger one is kEscape and its
// high and low halves.
struct SlotStream {
  static constexpr uint16_t kEnd = 0xFFFF;
  static constexpr uint16_t kEscape = 0xFFFE;

  static void Put(PageVector<uint16_t>& out, uint32_t slot) {
    if (slot < kEscape) {
      out.push_back(static_cast<uint16_t>(slot));
      return;
    }
    out.push_back(kEscape);
    out.push_back(static_cast<uint16_t>(slot >> 16));
    out.push_back(static_cast<uint16_t>(slot));
  }

  // The next slot of a string at p; false at its end, p then past it.
  static bool Next(const uint16_t*& p, uint32_t* slot) {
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
};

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

  // The slot of r, made on first sight, with its kind (see KindOf) above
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
  // or without a value of the collator's (so that it may share its rank
  // with another: letters that differ in case), kept with its slot in the
  // table's cell, so that a lookup reads one place; once ranked, its rank
  // with kAmbiguous set where the rank is shared, in a small array that
  // stays in the cache.
  static constexpr uint8_t kNum = 1, kLetter = 2, kNoValue = 4;
  static constexpr int kKindShift = 29;  // far more slots than memory holds
  static constexpr uint32_t kSlotMask = (uint32_t{1} << kKindShift) - 1;
  static constexpr uint32_t kAmbiguous = uint32_t{1} << 31;
  static uint8_t KindOf(uint32_t added) { return static_cast<uint8_t>(added >> kKindShift); }
  static uint32_t SlotOf(uint32_t added) { return added & kSlotMask; }
  uint32_t RankOf(uint32_t slot) const { return ranks_[slot]; }

  // Ranks the characters in RuneCmp order from 1; characters that compare
  // equal share a rank. Returns the number of ranks.
  uint32_t Rank();

 private:
  static constexpr size_t kPages = (0x10FFFF >> 8) + 1;

  // A character with its key, in the sort.
  struct Keyed {
    RuneOrderKey key;
    uint32_t slot;
  };

  int64_t KeyCmp(const Keyed& a, const Keyed& b) const;
  uint32_t New(rune r, std::string_view reading);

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
// string keys: the value of a decimal, then the rank bytes (ranks,
// separator, tail). Until the keys are written, `len` is the string's
// size, and the string itself stands in KeyBuilder's list of texts. Twelve
// bytes, so that the records' ties, which read two of them at random, miss
// the cache less, and the key build holds less at its peak.
struct StrKey {
  uint32_t off = 0;  // of the rank bytes, after the value of a decimal
  uint32_t len = 0;  // of the rank bytes
  uint8_t kind = EMPTY_STR;
  bool decimal = false;    // an ASCII decimal number within 64 bits
  // A character's rank is shared: the key has a tail. Until the keys are
  // written: a character may share its rank (kNoValue), a hint only.
  bool ambiguous = false;

  bool wild() const { return kind == NUM_STR && !decimal; }
  // The whole key: the value of a decimal too.
  uint32_t begin() const { return off - (decimal ? uint32_t{StringKeyLayout::kValueBytes} : 0); }
  size_t size() const { return len + (decimal ? StringKeyLayout::kValueBytes : 0); }
};

// One entry in the sort: the first Prefix::kBytes bytes of its
// serialization, which settle most comparisons without reading further.
// Sixteen bytes: the first word mostly holds the first level's key, and
// the records of a large index are its key build's largest array.
struct Record {
  uint64_t hi;
  uint32_t lo;
  uint32_t index;
};

// Collects the first bytes written to it as Record's two big-endian
// numbers, zero padded.
class Prefix {
 public:
  static constexpr size_t kBytes = sizeof Record::hi + sizeof Record::lo;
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
    uint64_t hi;
    uint32_t lo;
    std::memcpy(&hi, bytes_, sizeof hi);
    std::memcpy(&lo, bytes_ + sizeof hi, sizeof lo);
    return {__builtin_bswap64(hi), __builtin_bswap32(lo), index};
  }

 private:
  size_t got_ = 0;
  uint8_t bytes_[kBytes] = {};
};

// An entry's serialization, whose byte order is the order of Less wherever
// Strcmp is consistent, is for each level: the key's kind byte, its string
// key; then one byte for how the text compares with the key and, unless
// equal, the text the same way as the key. Texts are mostly their keys and
// then cost one byte; string keys end in their separator (or tail), so none
// is a prefix of another. Only the first Prefix::kBytes bytes are kept, in
// the records; records with equal prefixes are compared level by level.
struct EntryLayout {
  static uint8_t KindByte(uint8_t kind) { return static_cast<uint8_t>(kind + 1); }
  // c: the text against the key, as Compare gives it.
  static uint8_t TextByte(int c) { return static_cast<uint8_t>(2 + (c > 0) - (c < 0)); }
};

// The sort keys of a list of entries.
class KeyBuilder {
 public:
  // With `groups`, each entry's group is filed there too, by its place in
  // `entries`.
  KeyBuilder(const std::vector<IndexEntry>& entries, const IndexCollator& collator, const ReadingDictionary* words,
             std::vector<uint16_t>* groups)
      : entries_(entries), collator_(collator), runes_(collator), words_(words), groups_(groups) {}

  void Build();

  PageVector<Record>& records() { return records_; }
  // The records of the entries with a wild string, apart from the others.
  std::vector<Record>& wild_records() { return wild_records_; }
  // The number of bytes a rank takes, once built.
  int rank_bytes() const { return rank_bytes_; }

  // Strcmp on string keys.
  int Compare(uint32_t x, uint32_t y) const {
    if (x == y) return 0;
    const StrKey& a = strs_[x];
    const StrKey& b = strs_[y];
    if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
    if (a.decimal && b.decimal) {
      constexpr size_t kValue = StringKeyLayout::kValueBytes;
      if (int c = std::memcmp(keys_.data() + a.off - kValue, keys_.data() + b.off - kValue, kValue)) return c;
    }
    size_t n = std::min(a.len, b.len);
    if (int c = std::memcmp(keys_.data() + a.off, keys_.data() + b.off, n)) return c;
    return (a.len > b.len) - (a.len < b.len);
  }

  // IndexEntrySlice::Less on string keys, as -1, 0 or +1.
  int LevelCmp(uint32_t i, uint32_t j) const {
    const uint32_t* a = ids_.data() + first_id_[i];
    const uint32_t* b = ids_.data() + first_id_[j];
    size_t na = 2 * Levels(i), nb = 2 * Levels(j);  // two ids a level
    // An entry and its parents share their ids: only the lengths differ.
    if (a == b) return (na > nb) - (na < nb);
    for (size_t k = 0; k < na; ++k) {
      if (k >= nb) return 1;
      if (int c = Compare(a[k], b[k])) return c;
    }
    return na < nb ? -1 : 0;
  }

  // Less by the levels; entries with equal levels keep their input order,
  // so that every sort gives the one order a stable sort gives.
  bool LevelLess(const Record& a, const Record& b) const {
    int c = LevelCmp(a.index, b.index);
    return c != 0 ? c < 0 : a.index < b.index;
  }

  // The same through the prefixes first, for entries without wild strings.
  bool RecordLess(const Record& a, const Record& b) const {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return LevelLess(a, b);
  }

 private:
  // The prefetches are inlined by force: GCC takes a function that only
  // prefetches for one without effects and drops the call.
  [[gnu::always_inline]] inline void Prefetch(size_t i) const;
  void ReadStrings();
  static bool SharesLevels(const IndexEntry& e, std::span<const IndexEntryLevel> prev);
  void AddGroup(size_t i, size_t at, bool as_prev);
  uint16_t Group(const IndexEntry& e, const StrKey& k);
  template <class F>
  void ForEachSlot(std::string_view s, bool name, const F& f);
  // A new string; `name`: of the first level, where surnames are read.
  uint32_t AddString(std::string_view s, bool name);
  void WriteStringKeys();
  void WriteKey(StrKey& k, std::string_view s, const uint16_t*& p);
  bool AddToPrefix(Prefix& prefix, uint32_t id) const;
  [[gnu::always_inline]] inline void PrefetchKeys(size_t i) const;
  void MakeRecords();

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
  int rank_bytes_ = StringKeyLayout::kShortRankBytes;
  // The large arrays are PageVectors, whose memory costs far fewer page
  // faults than a std::vector's.
  PageVector<StrKey> strs_;
  // Where each string stands, by id, until its key is written.
  PageVector<const char*> texts_;
  PageVector<uint32_t> ids_;       // per level: key id, text id
  // Per entry: its first id, and its number of levels while that is below
  // kManyLevels, else that mark (the entry then tells): five bytes where a
  // pair of 32-bit numbers took eight.
  PageVector<uint32_t> first_id_;
  static constexpr uint8_t kManyLevels = 0xFF;
  PageVector<uint8_t> levels_;
  size_t Levels(size_t i) const {
    uint8_t n = levels_[i];
    return n != kManyLevels ? n : entries_[i].level.size();
  }
  PageVector<uint16_t> slots_;     // the characters of every string (SlotStream)
  size_t key_bytes_ = 0;           // room for the keys of every string
  PageVector<uint8_t> keys_;       // the string keys, one after another
  PageVector<Record> records_;     // of the entries without wild strings
  std::vector<Record> wild_records_;
  bool any_wild_ = false;
};

}  // namespace sortkey

}  // namespace hanzisorter
