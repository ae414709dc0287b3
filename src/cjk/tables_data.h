// The packed data behind the lookups of cjk.h, defined in the generated
// tables_data.cpp (tools/gen_cjk_tables.py) and read only by cjk.cpp.
//
// One two-level page table serves the three keyed tables. kPageOf[r >> 8]
// names the page of code point r, and record r & 0xFF of that page is r's
// record. Page 0 is all zeros and stands for every block without a listed
// character, so an unlisted code point reads the empty value in every table
// without a branch. A record is 12 bytes:
//
//   0      radical number, 0 when r has no radical-stroke value
//   1      residual strokes
//   2..5   UTF-8 of r, zero-padded: bytes 0 to 1+len are the RadicalStrokes value
//   6..8   offset of r's stroke sequence in kStrokes, little-endian
//   9      stroke count, 0 when r has no strokes
//   10..11 reading id, little-endian, 0 when r has no reading; reading i is
//          kReadings[kReadingEnds[i-1], kReadingEnds[i])
//
// kStrokes stores each distinct stroke sequence once, and a sequence that
// begins or ends another one only inside it.
//
// Everything is constant data in the read-only segment: nothing runs at
// start-up, and only the pages a run touches are paged in. The sizes are in
// README.md: about 1.9 MB in all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cjk/cjk.h"

namespace hanzisorter::CJK::data {

inline constexpr int kPageBits = 8;
inline constexpr uint32_t kCodePoints = 0x110000;
inline constexpr size_t kRecordSize = 12;

extern const uint16_t kPageOf[kCodePoints >> kPageBits];
extern const char8_t kRecords[];
extern const char8_t kStrokes[];
extern const char8_t kReadings[];
extern const uint16_t kReadingEnds[];

}  // namespace hanzisorter::CJK::data
