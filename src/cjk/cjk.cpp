// Lookups in the generated tables: one page-table step to the code point's
// record, then a view of the value that the record points at.
#include "cjk/cjk.h"

#include "cjk/tables_data.h"

namespace hanzisorter::CJK {

namespace {

using data::kRecordSize;

const unsigned char* Bytes(const char8_t* p) { return reinterpret_cast<const unsigned char*>(p); }
const char* Chars(const char8_t* p) { return reinterpret_cast<const char*>(p); }

// The record of r; code points outside Unicode (negative ones included) get
// the first record of the empty page.
const unsigned char* Record(int32_t r) {
  const auto u = static_cast<uint32_t>(r);
  if (u >= data::kCodePoints) return Bytes(data::kRecords);
  const size_t page = data::kPageOf[u >> data::kPageBits];
  const size_t index = (page << data::kPageBits) | (u & ((1u << data::kPageBits) - 1));
  return Bytes(data::kRecords) + index * kRecordSize;
}

size_t Utf8Length(int32_t r) { return r < 0x80 ? 1 : r < 0x800 ? 2 : r < 0x10000 ? 3 : 4; }

}  // namespace

std::string_view Readings(int32_t r) {
  const unsigned char* record = Record(r);
  const unsigned id = record[10] | (record[11] << 8);
  if (id == 0) return {};
  const unsigned begin = data::kReadingEnds[id - 1];
  return {Chars(data::kReadings) + begin, data::kReadingEnds[id] - begin};
}

std::string_view Strokes(int32_t r) {
  const unsigned char* record = Record(r);
  const size_t offset = record[6] | (record[7] << 8) | (record[8] << 16);
  return {Chars(data::kStrokes) + offset, record[9]};
}

RadicalStroke RadicalStrokes(int32_t r) {
  const unsigned char* record = Record(r);
  if (record[0] == 0) return {};
  return {{reinterpret_cast<const char*>(record), 2 + Utf8Length(r)}};
}

}  // namespace hanzisorter::CJK
