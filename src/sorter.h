// Ordering the entries with the chosen Chinese collation and filing them,
// with their page ranges, into the collator's groups.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "collator.h"
#include "index.h"
#include "slicesort.h"

namespace hanzisorter {

class Arena;
class ReadingDictionary;
struct OutputOptions;
struct OutputStyle;

// The kind of a string; a smaller kind sorts first.
enum stringType : int32_t {
  EMPTY_STR = 0,
  SYMBOL_STR = 1,      // first character neither a number nor a letter
  NUM_SYMBOL_STR = 2,  // first character a number, not all of them
  NUM_STR = 3,         // number characters only
  LETTER_STR = 4,      // first character a letter for the collator
};

stringType getStringType(const IndexCollator& collator, std::string_view s);

// -1, 0 or +1 by value when both strings are ASCII decimal numbers
// that fit in 64 unsigned bits; 0 otherwise.
int DecimalStrcmp(std::string_view a, std::string_view b);

// Reads an ASCII decimal number of at most 2^64 - 1.
bool ParseDecimal(std::string_view s, uint64_t* value);

// The entries being sorted, compared string by string with the collator.
// This is the defining order; SortIndex reaches the same order faster.
struct IndexEntrySlice {
  std::vector<IndexEntry>* entries;
  const IndexCollator* colattor;  // so spelled: the name this field is given
  // The reading collation's word readings, or nullptr: where a word gives
  // a character another reading, that reading takes the table's place.
  const ReadingDictionary* words = nullptr;

  size_t Len() const { return entries->size(); }
  void Swap(size_t i, size_t j) { std::swap((*entries)[i], (*entries)[j]); }
  // By level: key, then text; a parent before its sub-entries.
  bool Less(size_t i, size_t j) const;
  // Kind, then decimal value, then character by character with the
  // collator's RuneCmp, then bytes: 0 only for identical strings.
  int64_t Strcmp(std::string_view a, std::string_view b) const { return StrcmpAt(a, b, 0); }
  // Strcmp of strings of level `level` (0 the first), which decides
  // whether a person index reads surnames in them.
  int64_t StrcmpAt(std::string_view a, std::string_view b, size_t level) const;
};

class IndexSorter {
 public:
  explicit IndexSorter(const IndexCollator* collator) : collator_(collator) {}

  int64_t Group(const IndexEntry& entry) const { return collator_->Group(entry); }
  std::vector<IndexGroup> InitGroups(const OutputStyle& style) const { return collator_->InitGroups(style); }
  bool IsLetter(rune r) const { return collator_->IsLetter(r); }
  int64_t RuneCmp(rune a, rune b) const { return collator_->RuneCmp(a, b); }

  // Files the entries, in the order of IndexEntrySlice::Less, into groups;
  // only `groups` of the result is set. The entries stay where they are,
  // only their page lists are reordered. Placeholder pages of broken ranges
  // go to `arena`.
  OutputIndex SortIndex(InputIndex& input, const OutputStyle& style, const OutputOptions& option,
                        Arena& arena) const;

  const IndexCollator& collator() const { return *collator_; }

 private:
  const IndexCollator* collator_;
};

// The sorter of a sort method (pinyin, reading, bihua, stroke, bushou,
// radical, zhuyin, bopomofo, matched exactly); any other name ends the run.
IndexSorter NewIndexSorter(std::string_view method);

// The sorting stage: sorts and groups the entries with the collation named
// by option.sort; the result keeps the style and options for the writer.
OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option, const OutputStyle& style,
                           Arena& arena);

// Sorts the entries in place into the order of IndexEntrySlice::Less.
// Where that order is not consistent (all-number keys that mix ASCII
// decimal numbers with full-width digits or numbers beyond 64 bits) the
// result is some permutation; the sort still finishes. `words`, for the
// reading collator only, is IndexEntrySlice::words.
void SortEntries(std::vector<IndexEntry>& entries, const IndexCollator& collator,
                 const ReadingDictionary* words = nullptr);

}  // namespace hanzisorter
