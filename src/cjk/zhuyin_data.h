// The data behind the zhuyin lookups of zhuyin.h, defined in the generated
// zhuyin_data.cpp (tools/gen_cjk_tables.py) and read only by zhuyin.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hanzisorter::CJK::data {

// A character whose reading in Taiwan differs from its table reading, with
// that reading in the tables' form ("ke4").
struct TaiwanReading {
  int32_t r;
  std::string_view reading;
};
// By code point.
extern const TaiwanReading kTaiwanReadings[];
extern const size_t kTaiwanReadingCount;

// A toneless syllable in the tables' form ("zhong", "lve") and its zhuyin
// in UTF-8 ("ㄓㄨㄥ", "ㄌㄩㄝ").
struct SyllableSpelling {
  std::string_view syllable;
  std::string_view zhuyin;
};
// By the bytes of the syllable.
extern const SyllableSpelling kSyllableSpellings[];
extern const size_t kSyllableSpellingCount;

}  // namespace hanzisorter::CJK::data
