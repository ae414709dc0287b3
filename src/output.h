// Writing the index: sorting and grouping into the output index, then the
// formatted text through the output encoder.
#pragma once

#include <string_view>
#include <vector>

#include "index.h"

namespace hanzisorter {

class Arena;
struct OutputOptions;
struct OutputStyle;

// Sorts and groups the entries with the collation named by option.sort.
OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option,
                           const OutputStyle& style, Arena& arena);

// Writes the index to option.output, or to standard output when it is empty.
void Output(const OutputIndex& o, const OutputOptions& option);

}  // namespace hanzisorter
