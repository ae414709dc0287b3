// Not built yet: sorting and writing. Until they exist nothing is written.
#include "output.h"

#include "options.h"
#include "style.h"

namespace hanzisorter {

OutputIndex NewOutputIndex(InputIndex&, const OutputOptions& option, const OutputStyle& style, Arena&) {
  OutputIndex o;
  o.style = &style;
  o.option = &option;
  return o;
}

void Output(const OutputIndex&, const OutputOptions&) {}

}  // namespace hanzisorter
