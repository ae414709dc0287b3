// Not built yet: reading and merging raw index files. Until it exists the
// input index is empty.
#include "input.h"

#include "options.h"
#include "style.h"

namespace hanzisorter {

InputIndex NewInputIndex(const InputOptions&, const InputStyle&, Arena&) { return {}; }

int CompareIndexEntry(const IndexEntry&, const IndexEntry&) { return 0; }

}  // namespace hanzisorter
