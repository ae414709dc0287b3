// Reading every raw index file of a run (or standard input) and merging the
// entries into the input index: the entry scanner, the merged set of
// entries, and the per-file reading loop.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "error.h"
#include "hashtable.h"
#include "index.h"

namespace hanzisorter {

class ByteReader;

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

  // The bytes past the form are zero (see ShortForm in input.cpp), so all
  // of them are compared, size included, as three words.
  bool operator==(const ShortLevels& o) const {
    uint64_t a[3], b[3];
    std::memcpy(a, this, sizeof a);
    std::memcpy(b, &o, sizeof b);
    return size != kNone && ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
  }
};
struct Scanner;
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
  // The line the entry began on (its keyword's first character), also
  // after a syntax error.
  int64_t line = 0;

 private:
  friend const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                                     const InputStyle& style, ScannedEntry* entry);
  friend const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry);
  friend class InputSet;
  friend struct Scanner;
  // A piece of `strings_`.
  struct Piece {
    size_t at = 0;
    size_t size = 0;
  };
  struct LevelPieces {
    Piece key, text;
  };

  std::string entry_input_;  // the first argument, braces included
  std::vector<char> input_copy_;  // the same when read in place; only grows
  std::string strings_;      // keys, texts and encap, one after another
  std::string token_;        // the page argument
  std::vector<LevelPieces> pieces_;
  std::vector<IndexEntryLevel> levels_;
  std::vector<PageNumber> numbers_;
  Piece encap_;  // as read in place
  // The merge's hashes of each leading part of the levels and of the page,
  // once computed.
  std::vector<uint64_t> prefix_hash_;
  // After a syntax error: whether the reader stands at the start of a line
  // that is to be read next.
  bool at_line_start_ = false;
  // The levels' short form (see ShortForm in input.cpp), when they have one.
  ShortLevels short_;
  uint64_t page_hash_ = 0;
  bool hashed_ = false;

  // For each first byte of a character that can be copied in bulk inside
  // the first argument, and inside the page argument, the character's
  // length; 0 for the style's characters that act there, for the line feed
  // and for bytes that start no character. Made again, with the other
  // tables below, only when the style's characters, keyword or page
  // compositor change.
  std::array<rune, 10> plain_for_{};
  std::string keyword_for_;
  std::string compositor_for_;
  bool digit_page_ = false;  // whether a page of digits alone is one number
  bool plain_ready_ = false;
  bool in_place_ = false;  // whether the style lets entries be read in place
  // Whether the keyword is matched by its bytes: valid UTF-8 without a
  // line feed, so that bytes equal to it are its characters.
  bool keyword_bytes_ = false;
  std::array<uint8_t, 256> plain_{};
  std::array<uint8_t, 256> plain_page_{};
  // What each byte is between the pieces of an entry read in place: white
  // space to skip, the start of a piece, or anything else (a comment, or a
  // character beyond ASCII), which the reading in place leaves alone.
  enum : uint8_t { kStart, kSpace, kOther };
  std::array<uint8_t, 256> between_{};
  // Sixteen copies of each byte that ends a plain run in the first
  // argument read in place: the seven acting characters and the line feed.
  alignas(16) std::array<char, 128> acting_lanes_{};
};

// Skips white space and comment lines; returns the read error that ended
// the skip, EndOfData included, or nullptr before any other character.
const Error* skipspaces(NumberdReader& reader, const InputStyle& style);

// Reads the next entry into `entry`. Returns nullptr, ScanSyntaxError,
// EndOfData (only before an entry begins) or another read error unchanged;
// after an error `entry` holds nothing of use but its `line`.
//
// A damaged entry costs only itself. The data ending inside an entry is a
// syntax error. So is a line that begins (after blanks) with the keyword
// while an entry that began on an earlier line is still being read: the
// entry before it is broken, and the reader stays at that line's start.
// An entry may still run over several lines (between its keyword and its
// arguments, or inside them) as long as no later line starts another.
const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option,
                            const InputStyle& style, ScannedEntry* entry);

// After ScanSyntaxError: skips the rest of the line on which the error was
// found, unless the error left the reader at the start of a line (the
// offending character was a line feed, or the line begins another entry).
// Returns what SkipLine returns, or nullptr when nothing was skipped.
const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry);

// The merged entries of a run (the `inset`). Each distinct level list is
// stored once; a scanned entry equal to a stored one only adds its page.
// Kept strings, levels and pages live in the arena, and an entry's parents
// share the leading part of its level array.
class InputSet {
 public:
  explicit InputSet(Arena& arena) : arena_(arena) {}
  InputSet(const InputSet&) = delete;
  InputSet& operator=(const InputSet&) = delete;

  // Start fetching what merging the entry will read, in steps: first the
  // hash-table tags and slots, then (once they have arrived), for a level
  // list without a short form, the levels of the stored entry that they
  // point to. Both are optional and only hints: the entry is looked up
  // afresh when it is merged.
  void Prefetch(ScannedEntry& entry) const;
  void PrefetchStored(const ScannedEntry& entry) const;
  // Makes room for the entries of `bytes` more input, so that the list of
  // entries and the table need not grow by copies; optional.
  void Expect(size_t bytes);
  // Merges a scanned entry, adding its missing parents.
  void Merge(ScannedEntry& entry);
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
  void AddPage(const ScannedEntry& scanned, uint32_t entry);
  Page* KeepPage(const Page& scanned, uint64_t hash);
  Page* PlainPage(const Page& scanned, uint64_t hash);
  std::string_view SaveEncap(std::string_view encap);
  // Take's step: each entry's page list, from the pages in reading order.
  void FillPageLists();

  Arena& arena_;
  std::vector<IndexEntry> entries_;  // in the order they were made
  HashTable<Stored> stored_;
  // Pages in reading order, with the entry of each.
  BlockVector<Page*> pages_;
  BlockVector<uint32_t> page_entry_;
  // One record for each distinct plain page, and the interned page parts.
  HashTable<Page*> plain_;
  // The last two plain pages, the last first: lines in a row mostly cite
  // the same page, or one of two (the same with and without an encap).
  std::array<Page*, 2> last_plain_{};
  std::string_view compositor_;
  HashTable<const std::string_view*> encaps_;
};

// Reads one open file (already decoded to UTF-8 by option.decoder, or
// UTF-8 itself when there is none) into `inset` and logs its lines. A
// UTF-8 byte-order mark at its start is skipped. Returns whether the file
// held bytes that are not valid in its encoding.
bool readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style);

// The file that an input name stands for: a missing name without an
// extension is looked for with ".idx".
std::string InputFileName(const std::string& name);

// Reads all input in command-line order; ends the run on an open or read
// error. Kept records live in `arena`.
InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena);

// -1, 0 or 1: level by level, key then text, byte by byte; a prefix first.
int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y);

}  // namespace hanzisorter
