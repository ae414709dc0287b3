// What the zhuyin collation needs beyond the pinyin readings: the readings
// that Taiwan prefers where they differ, and the zhuyin of each syllable.
// The data are generated (tools/gen_cjk_tables.py, zhuyin_data.cpp) and
// searched in place.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "cjk/zhuyin_data.h"

namespace hanzisorter::CJK {

// The Taiwan reading of r in the tables' form where it differs from
// Readings(r) (万 U+4E07 "mo4" beside "wan4"); empty otherwise.
std::string_view TaiwanReadings(int32_t r);

// The zhuyin, in UTF-8, of a syllable in the tables' form without its tone
// ("zhi" gives "ㄓ", "yuan" "ㄩㄢ", "ḿ" "ㄇ"); empty for a syllable that
// the table does not spell.
std::string_view ZhuyinSpelling(std::string_view syllable);

// Every spelt syllable, in byte order.
std::span<const data::SyllableSpelling> ZhuyinSyllables();

}  // namespace hanzisorter::CJK
