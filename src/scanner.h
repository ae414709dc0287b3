// The entry scanner: one `\indexentry{...}{...}` at a time from a
// NumberdReader. Two readings stand side by side: the reference reading,
// one character at a time (scanner.cpp), and the reading in place from the
// reader's buffer (scanner_inplace.cpp), which must give the same entries
// and errors and hands anything out of the ordinary to the reference.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "index.h"
#include "scanner_inplace.h"
#include "style.h"

namespace hanzisorter {

class NumberdReader;
struct InputOptions;
struct InputStyle;

// One entry as the scanner read it: its levels, its first argument as
// written, and its one page. All views point into the record's own buffers
// and stay valid until the next scan into the same record, which reuses the
// buffers; the page's compositor is the style's.
class ScannedEntry {
 public:
  std::string_view input;
  std::span<const IndexEntryLevel> level;
  Page page;
  // The line the entry began on (its keyword's first character), also
  // after a syntax error.
  int64_t line = 0;

 private:
  friend class EntryScanner;
  friend const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry);
  // A piece of `strings_`.
  struct Piece {
    size_t at = 0;
    size_t size = 0;
  };
  struct LevelPieces {
    Piece key, text;
  };

  std::string entry_input_;       // the first argument, braces included
  std::vector<char> input_copy_;  // the same when read in place; only grows
  std::string strings_;           // keys, texts and encap, one after another
  std::string token_;             // the page argument
  std::vector<LevelPieces> pieces_;
  std::vector<IndexEntryLevel> levels_;
  std::vector<PageNumber> numbers_;
  Piece encap_;  // as read in place
  // After a syntax error: whether the reader stands at the start of a line
  // that is to be read next.
  bool at_line_start_ = false;
};

// The reference reading's tables for one input style.
struct ScannerTables {
  // For each first byte of a character that is plain (no rule acts on it)
  // inside the first argument, and inside the page argument, the
  // character's length; 0 for the style's characters that act there, for
  // the line feed and for bytes that start no character.
  std::array<uint8_t, 256> plain{};
  std::array<uint8_t, 256> plain_page{};
  // Whether the keyword is matched by its bytes: valid UTF-8 without a
  // line feed, so that bytes equal to it are its characters.
  bool keyword_bytes = false;
};

// The scanner of one input style, its tables made once.
class EntryScanner {
 public:
  EntryScanner(const InputOptions& option, const InputStyle& style);

  // Reads the next entry into `entry`, in place where it can. Returns
  // nullptr, ScanSyntaxError, EndOfData (only before an entry begins) or
  // another read error unchanged; after an error `entry` holds nothing of
  // use but its `line`.
  //
  // A damaged entry costs only itself. The data ending inside an entry is a
  // syntax error. So is a line that begins (after blanks) with the keyword
  // while an entry that began on an earlier line is still being read: the
  // entry before it is broken, and the reader stays at that line's start.
  // An entry may still run over several lines (between its keyword and its
  // arguments, or inside them) as long as no later line starts another.
  const Error* Scan(NumberdReader& reader, ScannedEntry* entry) const;
  // The reference reading alone, one character at a time (but for runs of
  // plain characters): what Scan must match, entry for entry.
  const Error* ScanByCharacter(NumberdReader& reader, ScannedEntry* entry) const;
  // The reading in place alone: reads a whole entry from the bytes the
  // reader holds, or gives up, consuming nothing, at anything out of the
  // ordinary (see scanner_inplace.cpp). Only where the style allows it.
  bool ScanInPlace(NumberdReader& reader, ScannedEntry* entry) const;
  // Whether the style lets entries be read in place.
  bool InPlace() const { return in_place_.usable; }

 private:
  class FirstArgument;
  class PlainSkipper;

  // Only what the reading in place writes is emptied; the reference
  // reading empties the rest itself (ClearBuffers).
  static void Clear(ScannedEntry& e) {
    e.page.rangetype = PAGE_NORMAL;
    e.pieces_.clear();
    e.levels_.clear();
    e.numbers_.clear();
  }
  static void ClearBuffers(ScannedEntry& e);
  const Error* ReadByCharacter(NumberdReader& reader, ScannedEntry& e) const;
  bool ReadInPlace(NumberdReader& reader, ScannedEntry& e) const;
  bool Broken(NumberdReader& reader, ScannedEntry& e) const;
  const Error* SkipSpacesInEntry(NumberdReader& reader, ScannedEntry& e) const;
  void TakeViews(ScannedEntry& e, std::string_view input, std::string_view strings, ScannedEntry::Piece encap) const;
  // The entry's views, once its levels are in `levels_`.
  void SetViews(ScannedEntry& e, std::string_view input, std::string_view encap) const {
    e.input = input;
    e.level = e.levels_;
    e.page.numbers = e.numbers_;
    e.page.compositor = style_.page_compositor;
    e.page.encap = encap;
  }
  size_t ArgumentInPlace(std::string_view buf, const char* base, ScannedEntry& e) const;

  const InputOptions& option_;
  const InputStyle& style_;
  ScannerTables tables_;
  InPlaceTables in_place_;
};

// Skips white space and comment lines; returns the read error that ended
// the skip, EndOfData included, or nullptr before any other character.
const Error* skipspaces(NumberdReader& reader, const InputStyle& style);

// One entry read as EntryScanner::Scan reads it, with the style's tables
// made for this call; a loop over many entries keeps an EntryScanner.
const Error* ScanIndexEntry(NumberdReader& reader, const InputOptions& option, const InputStyle& style,
                            ScannedEntry* entry);

// After ScanSyntaxError: skips the rest of the line on which the error was
// found, unless the error left the reader at the start of a line (the
// offending character was a line feed, or the line begins another entry).
// Returns what SkipLine returns, or nullptr when nothing was skipped.
const Error* SkipDamagedEntry(NumberdReader& reader, const ScannedEntry& entry);

}  // namespace hanzisorter
