// Page numbers: reading the text of a page argument into its components,
// and printing pages and components back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "index.h"

namespace hanzisorter {

// Cuts the UTF-8 token at every `compositor` and reads each piece; on
// success appends the numbers to `out` and returns nullptr, else returns
// ScanSyntaxError and leaves `out` as it was.
const Error* scanPage(std::string_view token, std::string_view compositor,
                      std::vector<PageNumber>* out);
const Error* scanNumber(std::string_view token, PageNumber* out);

const Error* scanArabic(std::string_view token, PageNumber* out);
const Error* scanRomanLower(std::string_view token, PageNumber* out);
const Error* scanRomanUpper(std::string_view token, PageNumber* out);
const Error* scanAlphLower(std::string_view token, PageNumber* out);
const Error* scanAlphUpper(std::string_view token, PageNumber* out);

// The text of a page: its components joined by its compositor.
std::string String(const Page& page);
void AppendString(std::string* out, const Page& page);
std::string String(const PageNumber& number);
// The text of one component; a format outside the six is an internal error.
std::string Format(NumFormat format, int64_t num);
std::string romanNumString(int64_t num, bool upper);

}  // namespace hanzisorter
