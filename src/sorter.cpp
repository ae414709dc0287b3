#include "sorter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "arena.h"
#include "dictionary.h"
#include "index.h"
#include "log.h"
#include "options.h"
#include "pagesorter.h"
#include "permute.h"
#include "radical_collator.h"
#include "radix.h"
#include "reading_collator.h"
#include "sortkey.h"
#include "stroke_collator.h"
#include "utf8.h"
#include "zhuyin_collator.h"

namespace hanzisorter {

// ---- The defining comparison ----

bool ParseDecimal(std::string_view s, uint64_t* value) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

int DecimalStrcmp(std::string_view a, std::string_view b) {
  uint64_t va, vb;
  if (!ParseDecimal(a, &va) || !ParseDecimal(b, &vb)) return 0;
  return (va > vb) - (va < vb);
}

stringType getStringType(const IndexCollator& collator, std::string_view s) {
  if (s.empty()) return EMPTY_STR;
  rune r = DecodeRune(s).r;
  if (IsNumRune(r)) return IsNumString(s) ? NUM_STR : NUM_SYMBOL_STR;
  if (collator.IsLetter(r)) return LETTER_STR;
  return SYMBOL_STR;
}

namespace {

// The character steps of Strcmp with the readings that the words give.
int64_t StrcmpRead(std::string_view a, std::string_view b, const ReadingDictionary& words,
                   const IndexCollator& collator, bool name) {
  std::u32string da = DecodeAll(a), db = DecodeAll(b);
  std::span<const rune> ca(reinterpret_cast<const rune*>(da.data()), da.size());
  std::span<const rune> cb(reinterpret_cast<const rune*>(db.data()), db.size());
  std::vector<uint32_t> ia, ib;
  words.Read(ca, &ia, name);
  words.Read(cb, &ib, name);
  for (size_t i = 0; i < ca.size(); ++i) {
    if (i >= cb.size()) return 1;
    std::string_view ra = ia[i] ? words.Reading(ia[i]) : std::string_view();
    std::string_view rb = ib[i] ? words.Reading(ib[i]) : std::string_view();
    if (ra.empty()) ra = collator.RuneValue(ca[i]);
    if (rb.empty()) rb = collator.RuneValue(cb[i]);
    if (int64_t c = collator.RuneCmpValues(ca[i], ra, cb[i], rb)) return c;
  }
  if (cb.size() > ca.size()) return -1;
  return collate::CompareBytes(a, b);
}

}  // namespace

int64_t IndexEntrySlice::StrcmpAt(std::string_view a, std::string_view b, size_t level) const {
  stringType ta = getStringType(*colattor, a), tb = getStringType(*colattor, b);
  if (ta != tb) return ta < tb ? -1 : 1;
  if (int d = DecimalStrcmp(a, b)) return d;
  if (words) return StrcmpRead(a, b, *words, *colattor, level == 0);
  std::string_view ra = a, rb = b;
  while (!ra.empty()) {
    if (rb.empty()) return 1;
    DecodedRune da = DecodeRune(ra), db = DecodeRune(rb);
    if (int64_t c = colattor->RuneCmp(da.r, db.r)) return c;
    ra.remove_prefix(da.size);
    rb.remove_prefix(db.size);
  }
  if (!rb.empty()) return -1;
  return collate::CompareBytes(a, b);
}

bool IndexEntrySlice::Less(size_t i, size_t j) const {
  std::span<const IndexEntryLevel> la = (*entries)[i].level, lb = (*entries)[j].level;
  for (size_t k = 0; k < la.size(); ++k) {
    if (k >= lb.size()) return false;
    if (int64_t c = StrcmpAt(la[k].key, lb[k].key, k)) return c < 0;
    if (int64_t c = StrcmpAt(la[k].text, lb[k].text, k)) return c < 0;
  }
  return la.size() < lb.size();
}

// ---- The fast sort ----
//
// Entries sort by their byte keys (sortkey.h), the few with wild strings
// level by level; the sorts and the merge are safe with any comparison, so
// a mix that has no consistent order still sorts.

namespace {

// A stable merge sort that reads and writes only inside the range whatever
// `less` answers.
template <class T, class Less>
void MergeSortRange(T* a, T* buf, size_t n, const Less& less) {
  if (n <= 16) {
    for (size_t i = 1; i < n; ++i) {
      T x = a[i];
      size_t j = i;
      for (; j > 0 && less(x, a[j - 1]); --j) a[j] = a[j - 1];
      a[j] = x;
    }
    return;
  }
  // The halves are sorted one after the other, so they share the buffer,
  // which needs room for half the range.
  size_t h = n / 2;
  MergeSortRange(a, buf, h, less);
  MergeSortRange(a + h, buf, n - h, less);
  if (!less(a[h], a[h - 1])) return;
  std::copy(a, a + h, buf);
  size_t i = 0, j = h, k = 0;
  while (i < h && j < n) a[k++] = less(a[j], buf[i]) ? a[j++] : buf[i++];
  while (i < h) a[k++] = buf[i++];
}

template <class T, class Less>
void MergeSort(std::vector<T>& v, const Less& less) {
  std::vector<T> buf(v.size() / 2 + 1);
  MergeSortRange(v.data(), buf.data(), v.size(), less);
}

// Merges the sorted `few` into the sorted `many`, which grows by their
// number: each of `few`, from the last, finds its place among the rest of
// `many` by binary search, and the records after that place move up at once.
template <class T, class Less>
void MergeInto(PageVector<T>& many, const std::vector<T>& few, const Less& less) {
  size_t i = many.size();
  many.Append(few.size());
  T* a = many.data();
  size_t k = many.size();  // a[k, size) is merged
  for (size_t j = few.size(); j-- > 0;) {
    const T& x = few[j];
    size_t lo = 0, hi = i;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (less(x, a[mid])) hi = mid;
      else lo = mid + 1;
    }
    std::memmove(static_cast<void*>(a + k - (i - lo)), a + lo, (i - lo) * sizeof(T));
    k -= i - lo;
    a[--k] = x;
    i = lo;
  }
}

// The order of Less: the place in `entries` of each entry in turn. With
// `groups`, the group of each entry is filed there, by its place in
// `entries`.
PageVector<uint32_t> SortOrder(const std::vector<IndexEntry>& entries, const IndexCollator& collator,
                               const ReadingDictionary* words, std::vector<uint16_t>* groups) {
  using sortkey::Record;
  PageVector<Record> records;
  {
    if (groups) groups->reserve(entries.size());
    sortkey::KeyBuilder keys(entries, collator, words, groups);
    keys.Build();
    records = std::move(keys.records());
    // Entries without wild strings sort by their keys; the few with them
    // level by level, and join the others by binary search. On an input
    // whose order is consistent that is the exact order; on any other the
    // result is still a permutation: no step leaves its range whatever the
    // comparison answers.
    auto less = [&keys](const Record& a, const Record& b) { return keys.RecordLess(a, b); };
    RadixSortRanges(
        records.begin(), records.end(), [](const Record& r) { return r.hi; },
        [&less](Record* from, Record* to, bool tied) {
          if (!tied) {
            std::sort(from, to, less);
            return;
          }
          // Equal first words, mostly the sub-entries of one entry: on by
          // the next.
          RadixSort(
              from, to, [](const Record& r) { return uint64_t{r.lo} << 32; }, less);
        });
    std::vector<Record>& wild = keys.wild_records();
    if (!wild.empty()) {
      // Their comparison may have no consistent order, and then where each
      // starts decides where it ends: they start in the order of their
      // levels' bytes, whatever order they came in.
      std::sort(wild.begin(), wild.end(), [&entries](const Record& a, const Record& b) {
        return CompareIndexEntry(entries[a.index], entries[b.index]) < 0;
      });
      auto level_less = [&keys](const Record& a, const Record& b) { return keys.LevelLess(a, b); };
      MergeSort(wild, level_less);
      MergeInto(records, wild, level_less);
    }
  }
  PageVector<uint32_t> order;
  uint32_t* at = order.Append(records.size());
  for (const Record& r : records) *at++ = r.index;
  return order;
}

}  // namespace

void SortEntries(std::vector<IndexEntry>& entries, const IndexCollator& collator, const ReadingDictionary* words) {
  PageVector<uint32_t> order = SortOrder(entries, collator, words, nullptr);
  PermuteInPlace<IndexEntry>(entries, std::span<uint32_t>(order.data(), order.size()));
}

// ---- Sorting and grouping ----

namespace {

// The entries are read in sorted order, straight from where the merge left
// them: moving them into that order first would cost a cache miss for each
// (two, with the order's own), one after another along its cycles, where
// reading them through the order lets the fetches overlap. So the entry
// itself is fetched furthest ahead, then its levels and page list, then
// each step one pointer further. A page's numbers lie right before it.
// Always inlined, as the key builder's prefetches.
[[gnu::always_inline]] inline void Prefetch(const std::vector<IndexEntry>& entries, const uint32_t* order,
                                            size_t n, size_t i) {
  if (i + 48 < n) {
    // An entry may span two cache lines.
    const IndexEntry* e = &entries[order[i + 48]];
    __builtin_prefetch(e);
    __builtin_prefetch(&e->pagelist);
  }
  if (i + 32 < n) {
    // The text is what is read; it may lie in the level's second line.
    const IndexEntry& e = entries[order[i + 32]];
    __builtin_prefetch(&e.level.back().text);
    __builtin_prefetch(e.pagelist.data());
  }
  if (i + 16 < n) {
    const IndexEntry& e = entries[order[i + 16]];
    // A page record may end in the next cache line, and its number, read
    // first, lies right before it, maybe in the line before.
    for (const Page* p : e.pagelist) {
      __builtin_prefetch(reinterpret_cast<const char*>(p) - sizeof(PageNumber));
      __builtin_prefetch(p);
      __builtin_prefetch(&p->rangetype);
    }
  }
}

// An entry's ranges as page pointers (PageRanges), written over its page
// list when they fit, as they do unless a range lacks its end: nothing
// reads the list once its ranges are made, and the ranges of a large index
// would otherwise take twice the memory of its page lists again.
PageRanges KeepRanges(const std::vector<PageRange>& ranges, IndexEntry& e, Arena& arena) {
  size_t n = 0;
  for (const PageRange& r : ranges) n += PageRanges::SlotsOf(r);
  Page** at = n <= e.pagelist.size() ? e.pagelist.data() : arena.NewArray<Page*>(n).data();
  e.pagelist = {};
  Page** p = at;
  for (const PageRange& r : ranges) p += PageRanges::WriteSlots(r, p);
  return PageRanges::FromSlots(at, n);
}

}  // namespace

OutputIndex IndexSorter::SortIndex(InputIndex& input, const OutputStyle& style, const OutputOptions& option,
                                   Arena& arena) const {
  OutputIndex out;
  out.groups = InitGroups(style);
  std::vector<IndexEntry>& entries = input.entries;
  const ReadingDictionary* words = collator_->ReadsWords() ? option.readings.get() : nullptr;
  // The group of each entry comes with the sort, which reads the entries'
  // keys anyway; each group's items are then made in place.
  // The group of each entry, by its place in `entries`; the collators have
  // at most 242 groups.
  std::vector<uint16_t> group;
  PageVector<uint32_t> order = SortOrder(entries, *collator_, words, &group);
  PageSorter pages = NewPageSorter(style, option, arena);
  std::vector<size_t> count(out.groups.size());
  for (uint16_t g : group) ++count[g];
  // The groups' arrays, most smaller than a 2 MB page, mostly lie one
  // after another on the heap, where they would fault in page by page:
  // the stretch is filled in one call instead.
  uintptr_t low = UINTPTR_MAX, high = 0;
  size_t bytes = 0;
  for (size_t g = 0; g < count.size(); ++g) {
    out.groups[g].items.reserve(count[g]);
    if (count[g] == 0) continue;
    auto at = reinterpret_cast<uintptr_t>(out.groups[g].items.data());
    low = std::min(low, at);
    high = std::max(high, at + count[g] * sizeof(IndexItem));
    bytes += count[g] * sizeof(IndexItem);
    AdviseHugePages(out.groups[g].items.data(), count[g] * sizeof(IndexItem));
  }
  if (high > low && high - low <= 2 * bytes) PopulatePages(reinterpret_cast<const void*>(low), high - low);

  std::vector<PageRange> ranges;
  for (size_t i = 0; i < order.size(); ++i) {
    Prefetch(entries, order.data(), order.size(), i);
    if (i + 48 < order.size()) __builtin_prefetch(&group[order[i + 48]]);
    IndexEntry& e = entries[order[i]];
    SortAndMerge(pages, e, &ranges);
    out.groups[group[order[i]]].items.push_back(
        {static_cast<int32_t>(e.level.size()) - 1, e.level.back().text, KeepRanges(ranges, e, arena)});
  }
  return out;
}

IndexSorter NewIndexSorter(std::string_view method) {
  static const ReadingIndexCollator reading;
  static const StrokeIndexCollator stroke;
  static const RadicalIndexCollator radical;
  static const ZhuyinIndexCollator zhuyin;
  if (method == "pinyin" || method == "reading") return IndexSorter(&reading);
  if (method == "bihua" || method == "stroke") return IndexSorter(&stroke);
  if (method == "bushou" || method == "radical") return IndexSorter(&radical);
  if (method == "zhuyin" || method == "bopomofo") return IndexSorter(&zhuyin);
  log::Print("未知排序方式");
  log::Fatalf("排序方式 '%s' 无效，可以使用 pinyin (reading)、bihua (stroke)、bushou (radical) 或 zhuyin (bopomofo)\n",
              {method});
}

OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option, const OutputStyle& style,
                           Arena& arena) {
  IndexSorter sorter = NewIndexSorter(option.sort);
  OutputIndex o = sorter.SortIndex(input, style, option, arena);
  o.style = &style;
  o.option = &option;
  return o;
}

}  // namespace hanzisorter
