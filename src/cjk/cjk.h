// Constant tables of Chinese character data: the pinyin reading, the
// strokes in writing order, and the Kangxi radical with residual strokes of
// a character, and the list of the 214 Kangxi radicals.
//
// The data are generated (tools/gen_cjk_tables.py) into data-only sources
// beside this header and are searched in place: nothing is built at start-up.
// A lookup is two array reads through a page table keyed by code point
// (layout in tables_data.h, sources and sizes in README.md). A lookup of a
// code point that a table lacks gives the empty value.
#pragma once

#include <cstdint>
#include <string_view>

namespace hanzisorter::CJK {

inline constexpr int MAX_RADICAL = 214;
// The largest stroke count of a character in the tables (U+3106C).
inline constexpr int MAX_STROKE = 84;

// Lower-case ASCII pinyin with a final tone digit 1 to 5 ("zhong1", "nv3");
// the one exception is U+5463, "ḿ5".
std::string_view Readings(int32_t r);

// One byte per stroke in writing order, each 1 to 6 (not digit characters);
// the length is the stroke count.
std::string_view Strokes(int32_t r);

// Byte 0: radical number 1..214; byte 1: residual strokes; then the UTF-8
// of the character itself, so byte order is radical, residual, code point.
struct RadicalStroke {
  std::string_view value;

  bool empty() const { return value.empty(); }
  int Radical() const { return static_cast<unsigned char>(value[0]); }
  // The residual stroke count.
  int Stroke() const { return static_cast<unsigned char>(value[1]); }
};
RadicalStroke RadicalStrokes(int32_t r);

struct Radical {
  int32_t Origin;      // the radical character
  int32_t Simplified;  // its simplified form, or 0
};
// Entry 0 is empty; entry n is radical n.
extern const Radical Radicals[MAX_RADICAL + 1];

}  // namespace hanzisorter::CJK
