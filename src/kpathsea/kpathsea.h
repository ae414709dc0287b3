// Locating style files: directly, or through the TeX tool kpsewhich.
#pragma once

#include <string>
#include <string_view>

namespace hanzisorter::kpathsea {

// The name itself when something of that name exists, else the path that
// `kpsewhich` prints for it, else the empty text.
std::string FindFile(std::string_view name);

}  // namespace hanzisorter::kpathsea
