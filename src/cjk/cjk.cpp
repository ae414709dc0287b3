// Not built yet: the generated tables. Until they exist every lookup is empty.
#include "cjk/cjk.h"

namespace hanzisorter::CJK {

std::string_view Readings(int32_t) { return {}; }
std::string_view Strokes(int32_t) { return {}; }
RadicalStroke RadicalStrokes(int32_t) { return {}; }
const Radical Radicals[MAX_RADICAL + 1] = {};

}  // namespace hanzisorter::CJK
