// Readings of polyphonic characters from the words they stand in. The
// character tables give every character one reading, and for many common
// words it is the wrong one (长 reads zhang3, 长城 chang2 cheng2). A reading
// dictionary lists words with the reading of each of their characters; the
// reading collation reads every string it compares through it: the string is
// covered by the words with the fewest pieces (a character that no word
// covers is a piece of its own), and of such covers the one whose first
// piece is longest; the words give the readings of their characters, and
// every other character keeps the table's reading. A reduplicated AABB
// whose AB is a word (高高兴兴) reads A and B as AB does. For an index of
// person names, a surname list reads the first character of a string, or
// the first two where they are a compound surname, as a surname (曾 zeng1,
// 欧阳 ou1 yang2), and the words read the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index.h"

namespace hanzisorter {

struct Options;

class ReadingDictionary {
 public:
  ReadingDictionary();

  // Adds the words of a dictionary text, one word a line: the word, white
  // space, and one reading per character in the tables' form, lower-case
  // letters with v for ü and a tone digit 1 to 5 ("nv3"); "%" starts a
  // comment. A word given again replaces its earlier readings. A malformed
  // line is logged with `name` and its line number and skipped. Returns the
  // number of words taken.
  size_t Add(std::string_view text, std::string_view name);

  // Adds surnames from a text of the same form (names of one or two
  // characters) and reads every string from then on as a person's name.
  size_t AddSurnames(std::string_view text, std::string_view name);

  // Add and AddSurnames of the built-in words and surnames: generated
  // texts, one word a line with single spaces and no comment, read without
  // the checks (the tests make them).
  size_t AddBuiltin();
  size_t AddBuiltinSurnames();

  // The readings of the characters of s: (*ids)[i] is the id of the
  // reading that a word gives character i where it differs from the
  // table's, else 0. Returns whether any id is not 0. Surnames read only
  // where s is a first-level key or text (`name`): a person index's
  // sub-entries are no names.
  bool Read(std::span<const rune> s, std::vector<uint32_t>* ids, bool name = true) const;

  // The reading that Read gives the first character of the UTF-8 string s
  // where it differs from the table's, else empty.
  std::string_view FirstReading(std::string_view s) const;

  // Reading id 1 and up; the view lives as long as the dictionary and no
  // further words are added.
  std::string_view Reading(uint32_t id) const { return readings_[id]; }

  // The number of distinct words.
  size_t size() const { return words_; }

  // The first slot to probe for an edge key in a table of mask + 1 slots.
  static size_t Slot(uint64_t key, size_t mask);

 private:
  // The words form a trie over code points; its edges sit in one
  // open-addressing table keyed by parent node and character.
  struct Edge {
    uint64_t key;  // 0: free; node << 21 | character otherwise
    uint32_t child;
  };

  static uint64_t EdgeKey(uint32_t node, rune r) { return (uint64_t{node} << 21) | static_cast<uint32_t>(r); }
  // Whether a word starts with r: most characters start none, and this
  // answers for them without a probe of the edge table.
  bool Starts(rune r) const {
    auto c = static_cast<uint32_t>(r);
    return c < kCodePoints && (starts_[c >> 6] >> (c & 63) & 1);
  }
  uint32_t Child(uint32_t node, rune r) const;
  uint32_t AddChild(uint32_t node, rune r);
  void Grow(size_t size);  // to size slots, a power of two
  uint32_t ReadingId(std::string_view reading);
  size_t AddText(std::string_view text, std::string_view name, uint32_t root);
  // Checks the fields of one line; on success stores the word under root.
  bool AddLine(const std::vector<std::string_view>& fields, std::string_view name, int64_t number,
               uint32_t root);
  // A generated text added under root.
  size_t AddGenerated(std::string_view text, uint32_t root);
  uint32_t SurnameRoot();
  // Makes room for that many more edges.
  void Reserve(size_t edges);
  // Gives the first characters of s their readings as a surname; returns
  // how many characters the surname has, 0 if s starts with none.
  size_t ReadSurname(std::span<const rune> s, std::vector<uint32_t>* ids, bool* any) const;
  // Copies the readings of a word (at ids_ offset word - 1) to ids.
  void Give(uint32_t word, size_t at, size_t len, std::vector<uint32_t>* ids, bool* any) const;

  static constexpr uint32_t kCodePoints = 0x110000;
  std::vector<uint64_t> starts_;  // a bit per code point
  std::vector<Edge> edges_;
  size_t edge_count_ = 0;
  // Per trie node: 0, or 1 + the offset in ids_ of the readings of the
  // word that ends there.
  std::vector<uint32_t> word_at_;
  std::vector<uint32_t> ids_;
  std::vector<std::string> readings_;  // by id; [0] is unused
  struct ReadingHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, ReadingHash, std::equal_to<>> reading_ids_;
  size_t words_ = 0;
  // The root of the surnames' trie beside the words' root 0; 0 when the
  // dictionary has no surnames.
  uint32_t surname_root_ = 0;
};

// The dictionary of a run: with -w or -names the built-in words, then the
// words of the -d file, read through the style file's decoder, so that the
// user's words win, and with -names the built-in surnames; nullptr with none
// of them. A -d file that cannot be opened or read ends the run.
std::shared_ptr<const ReadingDictionary> NewReadingDictionary(const Options& options);

}  // namespace hanzisorter
