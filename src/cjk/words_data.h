// The built-in reading dictionary, generated into words_data.cpp by
// tools/gen_words.py (sources and licence in README.md).
#pragma once

#include <string_view>

namespace hanzisorter::CJK {

// The text of a reading dictionary file, one word a line with the readings
// of its characters ("长城 chang2 cheng2"): the words in which a character
// reads otherwise than in Readings, and the few words that keep such a
// shorter word from misreading them (人行道 against 人行 ren2 hang2).
std::string_view BuiltinWords();

// The surnames in the same form, of one character or two (曾 zeng1, 欧阳
// ou1 yang2), each with its reading as a surname.
std::string_view BuiltinSurnames();

}  // namespace hanzisorter::CJK
