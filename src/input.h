// Reading every raw index file of a run (or standard input) and merging the
// entries into the input index.
#pragma once

#include "index.h"

namespace hanzisorter {

class Arena;
class ByteReader;
struct InputOptions;
struct InputStyle;

// Reads all input in command-line order; ends the run on an open or read
// error. Kept records live in `arena`.
InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena);

// -1, 0 or 1: level by level, key then text, byte by byte; a prefix first.
int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y);

}  // namespace hanzisorter
