#include "style.h"

#include "options.h"

namespace hanzisorter {

InputStyle NewInputStyle() { return InputStyle{}; }
OutputStyle NewOutputStyle() { return OutputStyle{}; }

// Not built yet: the style-file reader. Until it exists a named style file
// is ignored and the defaults hold.
std::pair<InputStyle, OutputStyle> NewStyles(StyleOptions& /*options*/) {
  return {NewInputStyle(), NewOutputStyle()};
}

}  // namespace hanzisorter
