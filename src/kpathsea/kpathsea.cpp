#include "kpathsea/kpathsea.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "utf8.h"

namespace hanzisorter::kpathsea {

namespace {

// Runs `kpsewhich name`, found through the executable search path, with no
// input and its complaints discarded. Its standard output, or none when it
// cannot be started or does not succeed.
std::optional<std::string> RunKpsewhich(const std::string& name) {
  std::vector<std::string> args;
  // A name that begins with "-" would otherwise be read as an option.
  if (name.starts_with('-')) args.push_back("--");
  args.push_back(name);
  return platform::RunForOutput("kpsewhich", args);
}

// Keeps inner spaces: " a b " gives first 1 and last 4, hence "a b". While first equals the
// length, no other character has been seen.
std::string TrimSpace(std::string_view s) {
  size_t first = s.size();
  size_t last = 0;
  for (size_t i = 0; i < s.size();) {
    DecodedRune d = DecodeRune(s.substr(i));
    if (!IsSpace(d.r)) {
      if (first == s.size()) first = i;
      last = i + d.size;
    }
    i += d.size;
  }
  if (first == s.size()) return {};
  return std::string(s.substr(first, last - first));
}

}  // namespace

std::string FindFile(std::string_view name) {
  std::string path(name);
  if (platform::Stat(path)) return path;
  std::optional<std::string> found = RunKpsewhich(path);
  if (!found) return {};
  return TrimSpace(*found);
}

}  // namespace hanzisorter::kpathsea
