/*
 * Orders index entries by their level lists, where the first differing key or text decides and
 * then the length, and gives each range type a one-character sign.
 */
#include "index.h"

#include "log.h"

namespace hanzisorter {

namespace {

int CompareText(std::string_view a, std::string_view b) {
  // The same view is equal to itself, so its bytes need not be read.
  if (a.data() == b.data() && a.size() == b.size()) return 0;
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

}  // namespace

int CompareIndexEntry(const IndexEntry& x, const IndexEntry& y) {
  // A parent shares its child's level array: only the lengths differ.
  if (x.level.data() != y.level.data()) {
    for (size_t i = 0; i < x.level.size(); ++i) {
      // Every level of y matched and x has more, so x sorts after its prefix.
      if (i >= y.level.size()) return 1;
      if (int c = CompareText(x.level[i].key, y.level[i].key)) return c;
      if (int c = CompareText(x.level[i].text, y.level[i].text)) return c;
    }
  }
  if (x.level.size() < y.level.size()) return -1;
  return x.level.size() > y.level.size() ? 1 : 0;
}

std::string_view String(RangeType t) {
  switch (t) {
    case PAGE_UNKNOWN: return "?";
    case PAGE_OPEN: return "(";
    case PAGE_NORMAL: return ".";
    case PAGE_CLOSE: return ")";
  }
  log::Fatal("区间格式错误");
}

}  // namespace hanzisorter
