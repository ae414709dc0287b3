// The merged set of a run's entries (the `inset`): each distinct level list
// stored once in a hash table, a scanned entry equal to a stored one only
// adding its page, and the missing parents added. Level lists that are
// short are compared by a byte form of their own, inside the table.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "arena.h"
#include "hashtable.h"
#include "index.h"

namespace hanzisorter {

class ScannedEntry;

// A level list written as bytes that tell level lists apart: each key, a
// zero byte, then 1 when the text is the key or 2, the text and a zero
// byte. Only lists whose form is short and whose texts hold no zero byte
// have one; the merge compares those inside its table, without reading the
// stored entry.
struct ShortLevels {
  static constexpr size_t kMax = 23;
  uint8_t size = kNone;  // kNone: no short form
  char bytes[kMax];
  static constexpr uint8_t kNone = 0xFF;

  // The bytes past the form are zero (see MakeShortForm), so all of them
  // are compared, size included, as three words.
  bool operator==(const ShortLevels& o) const {
    uint64_t a[3], b[3];
    std::memcpy(a, this, sizeof a);
    std::memcpy(b, &o, sizeof b);
    return size != kNone && ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
  }
};

// The short form of the levels, or one of size kNone.
ShortLevels ShortForm(std::span<const IndexEntryLevel> level);
// The short form of the first k levels, from the short form `whole` of all
// of them (or none).
ShortLevels LeadingForm(std::span<const IndexEntryLevel> level, const ShortLevels& whole, size_t k);

// What the merge works out of a scanned entry before it looks it up: the
// short form of its levels, the hash of each leading part of them, and the
// hash of its page.
struct EntryHashes {
  ShortLevels short_form;
  std::vector<uint64_t> prefix_hash;
  uint64_t page_hash = 0;
};

class InputSet {
 public:
  explicit InputSet(Arena& arena) : arena_(arena) {}
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;

  // Works out the entry's hashes and starts fetching the hash-table tags
  // and slots that merging it will read.
  void HashAndPrefetch(const ScannedEntry& entry, EntryHashes* hashes) const;
  // Once those have arrived: for a level list without a short form, starts
  // fetching the levels of the stored entry that its slot points to. Both
  // fetches are only hints: the entry is looked up afresh when it is merged.
  void PrefetchStored(const EntryHashes& hashes) const;
  // Makes room for the entries of `bytes` more input, so that the list of
  // entries and the table need not grow by copies; optional.
  void Expect(size_t bytes);
  // Merges a scanned entry with its hashes, adding its missing parents.
  void Merge(const ScannedEntry& entry, const EntryHashes& hashes);
  // The same, the hashes worked out here.
  void Merge(const ScannedEntry& entry);
  // Empties the set into an InputIndex, the entries in the order they were
  // made: each new entry, then the parents it added.
  InputIndex Take();

 private:
  // What the table holds of a stored entry: its short form, so that a
  // look-up mostly reads the slot alone, or else where its kept levels
  // are, so that it need not read the entry first.
  struct Stored {
    uint32_t entry = 0;  // index into entries_
    ShortLevels short_form{0, {}};
    // Every short form has a byte or more, and a list without one has
    // kNone; an empty slot, and Stored{}, have a size of 0.
    explicit operator bool() const { return short_form.size != 0; }

    // For a list without a short form, its levels in the unused bytes.
    void SetLevels(std::span<const IndexEntryLevel> level) {
      short_form.size = ShortLevels::kNone;
      const IndexEntryLevel* data = level.data();
      uint32_t size = static_cast<uint32_t>(level.size());
      std::memcpy(short_form.bytes, &data, sizeof data);
      std::memcpy(short_form.bytes + sizeof data, &size, sizeof size);
    }
    std::span<const IndexEntryLevel> levels() const {
      const IndexEntryLevel* data;
      uint32_t size;
      std::memcpy(&data, short_form.bytes, sizeof data);
      std::memcpy(&size, short_form.bytes + sizeof data, sizeof size);
      return {data, size};
    }
  };

  // The index of the stored entry with exactly these levels, or -1.
  int64_t Find(std::span<const IndexEntryLevel> level, const ShortLevels& short_form, uint64_t hash) const;
  // Stores a new entry (`input` empty for a parent); the parts come as
  // values, not as an entry made on the stack and copied.
  void Insert(std::string_view input, std::span<const IndexEntryLevel> level, const ShortLevels& short_form,
              uint64_t hash);
  // Keeps the page of a line of the entry with the given index. Page lists
  // are filled only by Take, from the pages in reading order: the reading
  // loop then never touches the entries it merges into.
  void AddPage(const Page& page, uint64_t hash, uint32_t entry);
  Page* KeepPage(const Page& scanned, uint64_t hash);
  Page* NormalPage(const Page& scanned, uint64_t hash);
  std::string_view SaveEncap(std::string_view encap);
  // Take's step: each entry's page list, from the pages in reading order.
  void FillPageLists();

  Arena& arena_;
  std::vector<IndexEntry> entries_;  // in the order they were made
  HashTable<Stored> stored_;
  // Pages in reading order, with the entry of each.
  BlockVector<Page*> pages_;
  BlockVector<uint32_t> page_entry_;
  // One record for each distinct page that is PAGE_NORMAL, and the
  // interned page parts.
  HashTable<Page*> normal_pages_;
  // The last two of those, the last first: lines in a row mostly cite the
  // same page, or one of two (the same with and without an encap).
  std::array<Page*, 2> last_normal_{};
  std::string_view compositor_;
  HashTable<const std::string_view*> encaps_;
  // Merge's hashes when the caller brings none.
  EntryHashes scratch_;
};

}  // namespace hanzisorter
