/*
 * Turns a range type into its one-character mark.
 */
#include "index.h"

#include "log.h"

namespace hanzisorter {

std::string_view String(RangeType t) {
  switch (t) {
    case PAGE_UNKNOWN: return "?";
    case PAGE_OPEN: return "(";
    case PAGE_NORMAL: return ".";
    case PAGE_CLOSE: return ")";
  }
  // Fatal must not return, as no value follows.
  log::Fatal("区间格式错误");
}

}  // namespace hanzisorter
