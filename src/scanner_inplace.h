// The tables of the entry scanner's reading in place (scanner_inplace.cpp),
// made once for an input style.
#pragma once

#include <array>
#include <cstdint>

namespace hanzisorter {

struct InputStyle;

struct InPlaceTables {
  // What each byte is between the pieces of an entry read in place: white
  // space to skip, the start of a piece, or anything else (a comment, or a
  // character beyond ASCII), which the reading in place leaves alone.
  enum Between : uint8_t { BETWEEN_START, BETWEEN_SPACE, BETWEEN_OTHER };
  std::array<uint8_t, 256> between{};
  // Sixteen copies of each byte that ends a plain run in the first
  // argument read in place: the seven acting characters and the line feed.
  alignas(16) std::array<char, 128> acting_lanes{};
  bool digit_page = false;  // whether a page of digits alone is one number
  // Whether the style lets entries be read in place: every character that
  // acts between or inside the arguments is ASCII, and the keyword is
  // matched by its bytes.
  bool usable = false;
};

// The tables for `style`; `keyword_bytes` as the reference reading found it.
InPlaceTables NewInPlaceTables(const InputStyle& style, bool keyword_bytes);

}  // namespace hanzisorter
