// Reading every raw index file of a run (or standard input) and merging the
// entries into the input index: the entry scanner, the merged set of
// entries, and the per-file reading loop.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "error.h"
#include "index.h"

namespace hanzisorter {

class Arena;
class ByteReader;
class NumberdReader;
struct InputOptions;
struct InputStyle;

// One entry as the scanner read it: its levels, its first argument as
// written, and its one page. All views point into the record's own buffers
// and stay valid until the next ScanIndexEntry into the same record, which
// reuses the buffers; the page's compositor is the style's.
class ScannedEntry {
 public:
  std::string_view input;
  std::span<const IndexEntryLevel> level;
  Page page;

 private:
  friend const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                                     const InputStyle& style, ScannedEntry* entry);
  // A piece of `strings_`.
  struct Piece {
    size_t at = 0;
    size_t size = 0;
  };
  struct LevelPieces {
    Piece key, text;
  };

  std::string entry_input_;  // the first argument, braces included
  std::string strings_;      // keys, texts and encap, one after another
  std::string token_;        // the page argument
  std::vector<LevelPieces> pieces_;
  std::vector<IndexEntryLevel> levels_;
  std::vector<PageNumber> numbers_;

  // For each first byte of a character that can be copied in bulk inside
  // the first argument, and inside the page argument, the character's
  // length; 0 for the style's characters that act there, for the line feed
  // and for bytes that start no character. Made again only when the style
  // changes.
  std::array<rune, 7> plain_for_{};
  bool plain_ready_ = false;
  std::array<uint8_t, 256> plain_{};
  std::array<uint8_t, 256> plain_page_{};
};

// Skips white space and comment lines; returns the read error that ended
// the skip, EndOfData included, or nullptr before any other character.
const Error* skipspaces(NumberdReader& reader, const InputStyle& style);

// Reads the next entry into `entry`. Returns nullptr, ScanSyntaxError,
// EndOfData (also inside an entry) or another read error unchanged; after
// an error `entry` holds nothing of use.
const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                            const InputStyle& style, ScannedEntry* entry);

// The merged entries of a run (the `inset`). Each distinct level list is
// stored once; a scanned entry equal to a stored one only adds its page.
// Kept strings, levels and pages live in the arena, and an entry's parents
// share the leading part of its level array.
class InputSet {
 public:
  explicit InputSet(Arena& arena) : arena_(arena) {}
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;

  // Merges a scanned entry, adding its missing parents.
  void Merge(const ScannedEntry& entry);
  // Empties the set into an InputIndex in ascending CompareIndexEntry order.
  InputIndex Take();

 private:
  // Open addressing with linear probing. A slot holds the stored entry's
  // levels itself, so that a look-up reads the slot and the levels, not the
  // entry; `level` null marks an empty slot.
  struct Slot {
    uint64_t hash = 0;
    const IndexEntryLevel* level = nullptr;
    uint32_t size = 0;   // number of levels
    uint32_t entry = 0;  // index into entries_
  };

  // The index of the stored entry with exactly these levels, or -1.
  int64_t Find(std::span<const IndexEntryLevel> level, uint64_t hash) const;
  void Insert(IndexEntry entry, uint64_t hash);
  void Grow();
  // Stores a page of the entry with the given index. Page lists are filled
  // only by Take, from the pages' entry numbers in reading order: the
  // reading loop then never touches the entries it merges into.
  void AddPage(const Page& scanned, uint32_t entry);
  std::span<const PageNumber> SaveNumbers(std::span<const PageNumber> numbers);
  std::string_view SaveEncap(std::string_view encap);

  Arena& arena_;
  std::vector<IndexEntry> entries_;
  std::vector<Slot> slots_;
  size_t used_ = 0;  // slots in use
  std::vector<uint64_t> prefix_hash_;  // scratch: hash of each leading part
  // Pages in reading order, in blocks, with the entry of each.
  static constexpr size_t kPagesPerBlock = 1024;
  struct PageBlock {
    Page page[kPagesPerBlock];
  };
  std::vector<PageBlock*> page_blocks_;
  std::vector<uint32_t> page_entry_;
  // Interned page parts: almost every page repeats one of a few.
  std::string_view compositor_;
  std::unordered_set<std::string_view> encaps_;
  static constexpr int64_t kSmallNumbers = 1024;
  std::vector<const PageNumber*> small_numbers_;  // by format and value
};

// Reads one open file (already decoded to UTF-8 by option.decoder, or
// UTF-8 itself when there is none) into `inset` and logs its lines.
void readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style);

// Reads all input in command-line order; ends the run on an open or read
// error. Kept records live in `arena`.
InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena);

// -1, 0 or 1: level by level, key then text, byte by byte; a prefix first.
int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y);

}  // namespace hanzisorter
