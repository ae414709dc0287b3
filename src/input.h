// Reading every raw index file of a run (or standard input) and merging the
// entries into the input index. The entry scanner is in scanner.h, the
// merged set in input_set.h; this is the per-file reading loop.
#pragma once

#include <string>
#include <string_view>

#include "arena.h"
#include "index.h"
#include "input_set.h"
#include "scanner.h"

namespace hanzisorter {

class ByteReader;
struct InputOptions;
struct InputStyle;

// Reads one open file (already decoded to UTF-8 by option.decoder, or
// UTF-8 itself when there is none) into `inset` and logs its lines. A
// UTF-8 byte-order mark at its start is skipped. Returns whether the file
// held bytes that are not valid in its encoding.
bool readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style);

// The file that an input name stands for: a missing name without an
// extension is looked for with ".idx".
std::string InputFileName(const std::string& name);

// Reads all input in command-line order; ends the run on an open or read
// error. Kept records live in `arena`.
InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena);

}  // namespace hanzisorter
