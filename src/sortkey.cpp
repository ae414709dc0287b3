#include "sortkey.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "bytes.h"
#include "dictionary.h"
#include "reading_collator.h"

namespace hanzisorter::sortkey {

uint32_t RuneTable::Rank() {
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
  return rank;
}

// RuneCmp, or RuneCmpRead where a word gives a reading, through the keys
// where they decide.
int64_t RuneTable::KeyCmp(const Keyed& a, const Keyed& b) const {
  if (a.key.high != b.key.high) return a.key.high < b.key.high ? -1 : 1;
  if (a.key.exact && b.key.exact) return (a.key.low > b.key.low) - (a.key.low < b.key.low);
  const RuneInfo& x = info_[a.slot];
  const RuneInfo& y = info_[b.slot];
  return collator_.RuneCmpValues(x.r, x.value, y.r, y.value);
}

// 1 + the slot of a new character, with its kind. The table is read
// once per character, not once per comparison.
uint32_t RuneTable::New(rune r, std::string_view reading) {
  bool num = IsNumRune(r), letter = collator_.IsLetter(r);
  std::string_view value = reading.empty() ? collator_.RuneValue(r) : reading;
  info_.push_back({r, 0, r == RuneError, reading, value});
  uint32_t kind = (num ? kNum : 0) | (letter ? kLetter : 0) | (value.empty() || r == RuneError ? kNoValue : 0);
  return static_cast<uint32_t>(info_.size()) | kind << kKindShift;
}

void KeyBuilder::Build() {
  ReadStrings();
  rank_bytes_ = StringKeyLayout::RankBytes(runes_.Rank());
  WriteStringKeys();
  MakeRecords();
}

// Fetches the levels and strings of the entries a few places ahead: they
// lie all over the arena. Always inlined (see the declaration).
void KeyBuilder::Prefetch(size_t i) const {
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
// input index. The characters of each new string are kept as slots, so
// that no later pass reads the entries again.
void KeyBuilder::ReadStrings() {
  size_t levels = 0;
  std::span<const IndexEntryLevel> prev;
  for (const IndexEntry& e : entries_) {
    if (!SharesLevels(e, prev)) levels += e.level.size();
    prev = e.level;
  }
  ids_.Reserve(2 * levels);
  strs_.Reserve(2 * levels);
  texts_.Reserve(2 * levels);
  first_id_.Reserve(entries_.size());
  levels_.Reserve(entries_.size());
  slots_.Reserve(16 * levels);  // only what is used is ever touched
  prev = {};
  size_t prev_at = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    Prefetch(i);
    const IndexEntry& e = entries_[i];
    levels_.push_back(static_cast<uint8_t>(std::min<size_t>(e.level.size(), kManyLevels)));
    if (SharesLevels(e, prev)) {
      // A parent after its entry: the leading ids of the entry are its
      // ids, so memory grows with an entry's depth, not its square.
      first_id_.push_back(static_cast<uint32_t>(prev_at));
      if (groups_) AddGroup(i, prev_at, !e.level.empty());
      prev = e.level;
      continue;
    }
    size_t at = ids_.size();
    first_id_.push_back(static_cast<uint32_t>(at));
    for (size_t k = 0; k < e.level.size(); ++k) {
      const IndexEntryLevel& l = e.level[k];
      bool as_prev = k < prev.size();
      uint32_t key = as_prev && SameText(l.key, prev[k].key) ? ids_[prev_at + 2 * k] : AddString(l.key, k == 0);
      if (k == 0) key_first_read_ = first_read_;
      uint32_t text = SameText(l.text, l.key)                       ? key
                      : as_prev && SameText(l.text, prev[k].text) ? ids_[prev_at + 2 * k + 1]
                                                              : AddString(l.text, k == 0);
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
bool KeyBuilder::SharesLevels(const IndexEntry& e, std::span<const IndexEntryLevel> prev) {
  return !e.level.empty() && e.level.data() == prev.data() && e.level.size() <= prev.size();
}

// The group follows the first-level key alone: an entry whose key is the
// previous entry's has its group. `at` is the entry's first id.
void KeyBuilder::AddGroup(size_t i, size_t at, bool as_prev) {
  const IndexEntry& e = entries_[i];
  uint16_t g;
  if (as_prev) g = groups_->back();
  else if (words_)
    g = static_cast<uint16_t>(collator_.GroupWithReading(e, key_first_read_ ? words_->Reading(key_first_read_) : ""));
  else g = Group(e, strs_[ids_[at]]);
  groups_->push_back(g);
}

// The collator's group of an entry whose key is k. Unless the key is all
// numbers (or empty) it follows the key's first character, so the
// collator is asked once for each first character.
uint16_t KeyBuilder::Group(const IndexEntry& e, const StrKey& k) {
  std::string_view key = e.level[0].key;
  if (key.empty() || k.kind == NUM_STR) return static_cast<uint16_t>(collator_.Group(e));
  // The character is in the table already: the key was read.
  uint32_t slot = RuneTable::SlotOf(runes_.Add(NextRune(key).r));
  if (slot >= first_groups_.size()) first_groups_.resize(slot + 1, kNoGroup);
  if (first_groups_[slot] == kNoGroup) first_groups_[slot] = static_cast<uint16_t>(collator_.Group(e));
  return first_groups_[slot];
}

// Calls f with the slot and kind (as Add gives them) of the characters
// of s in turn, each read through the words when there are any.
template <class F>
void KeyBuilder::ForEachSlot(std::string_view s, bool name, const F& f) {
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
  bool read = words_->Read(chars_, &read_ids_, name);
  first_read_ = read && !chars_.empty() ? read_ids_[0] : 0;
  for (size_t i = 0; i < chars_.size(); ++i) {
    uint32_t id = read ? read_ids_[i] : 0;
    f(id ? runes_.AddRead(chars_[i], id, words_->Reading(id)) : runes_.Add(chars_[i]));
  }
}

uint32_t KeyBuilder::AddString(std::string_view s, bool name) {
  StrKey k;
  bool all_num = true, first = true;
  ForEachSlot(s, name, [&](uint32_t added) {
    uint8_t kind = RuneTable::KindOf(added);
    bool num = kind & RuneTable::kNum;
    if (first) k.kind = static_cast<uint8_t>(num ? NUM_STR : kind & RuneTable::kLetter ? LETTER_STR : SYMBOL_STR);
    first = false;
    all_num = all_num && num;
    k.ambiguous = k.ambiguous || (kind & RuneTable::kNoValue);
    SlotStream::Put(slots_, RuneTable::SlotOf(added));
  });
  slots_.push_back(SlotStream::kEnd);
  uint64_t value;
  if (k.kind == NUM_STR && !all_num) k.kind = NUM_SYMBOL_STR;
  if (k.kind == NUM_STR) k.decimal = ParseDecimal(s, &value);
  any_wild_ = any_wild_ || k.wild();
  k.len = static_cast<uint32_t>(s.size());
  key_bytes_ += StringKeyLayout::MaxBytes(s.size());
  strs_.push_back(k);
  texts_.push_back(s.data());
  return static_cast<uint32_t>(strs_.size() - 1);
}

// The second pass, once the ranks are known: the key of each string from
// its slots, in one sweep. Only a decimal's digits and the bytes of a
// string whose key has a tail are read again, fetched a few strings ahead:
// those of every string that may need a tail (see StrKey::ambiguous).
void KeyBuilder::WriteStringKeys() {
  keys_.Reserve(key_bytes_);
  const uint16_t* p = slots_.data();
  constexpr size_t kAhead = 16;
  // The slots and texts read are given back as the keys grow, so that
  // they are not held whole at once with the keys: the key build's
  // largest moment.
  constexpr size_t kDiscardEvery = 4096;
  for (size_t j = 0; j < strs_.size(); ++j) {
    if (j + kAhead < strs_.size()) {
      const StrKey& ahead = strs_[j + kAhead];
      if (ahead.ambiguous || ahead.decimal) __builtin_prefetch(texts_[j + kAhead]);
    }
    WriteKey(strs_[j], {texts_[j], strs_[j].len}, p);
    if (j % kDiscardEvery == kDiscardEvery - 1) {
      slots_.DiscardFront(p);
      texts_.DiscardFront(texts_.data() + j + 1);
    }
  }
  slots_.Release();
  texts_.Release();
}

void KeyBuilder::WriteKey(StrKey& k, std::string_view s, const uint16_t*& p) {
  if (k.decimal) {
    uint64_t value = 0;
    ParseDecimal(s, &value);
    uint8_t* out = keys_.Append(StringKeyLayout::kValueBytes);
    for (size_t b = StringKeyLayout::kValueBytes; b-- > 0;) *out++ = static_cast<uint8_t>(value >> (8 * b));
  }
  k.off = static_cast<uint32_t>(keys_.size());
  // Room for a rank per byte, the most characters there can be.
  uint8_t* out = keys_.Append((s.size() + 1) * rank_bytes_);
  uint32_t slot;
  bool ambiguous = false;
  while (SlotStream::Next(p, &slot)) {
    uint32_t rank = runes_.RankOf(slot);
    ambiguous = ambiguous || (rank & RuneTable::kAmbiguous);
    rank &= ~RuneTable::kAmbiguous;
    if (rank_bytes_ == StringKeyLayout::kLongRankBytes) *out++ = static_cast<uint8_t>(rank >> 16);
    *out++ = static_cast<uint8_t>(rank >> 8);
    *out++ = static_cast<uint8_t>(rank);
  }
  out = std::fill_n(out, rank_bytes_, 0);  // the separator
  keys_.Truncate(static_cast<size_t>(out - keys_.data()));
  k.ambiguous = ambiguous;
  if (ambiguous) {
    for (char c : s) {
      keys_.push_back(static_cast<uint8_t>(c));
      if (c == 0) keys_.push_back(StringKeyLayout::kTailEscape);
    }
    for (uint8_t b : StringKeyLayout::kTailEnd) keys_.push_back(b);
  }
  // Offsets are 32 bits, as the records' entry indexes are: 4 GB of keys
  // would take some 30 GB of index, and a run that large stops as one out
  // of memory rather than sort wrongly.
  if (keys_.size() > UINT32_MAX) throw std::bad_alloc();
  k.len = static_cast<uint32_t>(keys_.size() - k.off);
}

// The serialization of one string, into the prefix.
bool KeyBuilder::AddToPrefix(Prefix& prefix, uint32_t id) const {
  const StrKey& s = strs_[id];
  if (!prefix.Byte(EntryLayout::KindByte(s.kind))) return false;
  return prefix.Bytes(keys_.data() + s.begin(), s.size());
}

// Fetches the first strings of the entries a few places ahead: first
// where their keys lie, then the keys.
void KeyBuilder::PrefetchKeys(size_t i) const {
  if (i + 16 < entries_.size() && levels_[i + 16] > 0) __builtin_prefetch(&strs_[ids_[first_id_[i + 16]]]);
  if (i + 8 < entries_.size() && levels_[i + 8] > 0) {
    const StrKey& k = strs_[ids_[first_id_[i + 8]]];
    __builtin_prefetch(keys_.data() + k.begin());
  }
}

void KeyBuilder::MakeRecords() {
  records_.Reserve(entries_.size());
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    PrefetchKeys(i);
    const uint32_t* ids = ids_.data() + first_id_[i];
    size_t n = Levels(i);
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
      if (!prefix.Byte(EntryLayout::TextByte(c))) break;
      if (c != 0 && !AddToPrefix(prefix, text)) break;
    }
    if (wild) wild_records_.push_back(prefix.Finish(i));
    else records_.push_back(prefix.Finish(i));
  }
}

}  // namespace hanzisorter::sortkey
