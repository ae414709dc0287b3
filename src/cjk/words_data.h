// The built-in reading dictionary, generated into words_data.cpp by
// tools/gen_words.py (sources and licence in README.md).
#pragma once

#include <string_view>

namespace hanzisorter::CJK {

// The text of a reading dictionary file, one word a line with the readings
// of its characters ("长城 chang2 cheng2"). It holds only words in which a
// character reads otherwise than in Readings.
std::string_view BuiltinWords();

}  // namespace hanzisorter::CJK
