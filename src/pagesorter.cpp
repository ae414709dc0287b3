#include "pagesorter.h"

#include <algorithm>
#include <utility>

#include "arena.h"
#include "bytes.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "slicesort.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// The ranks of "rnaRA".
constexpr Precedence kDefaultPrecedence = [] {
  Precedence p{};
  p[NUM_ROMAN_LOWER] = 0;
  p[NUM_ARABIC] = 1;
  p[NUM_ALPH_LOWER] = 2;
  p[NUM_ROMAN_UPPER] = 3;
  p[NUM_ALPH_UPPER] = 4;
  return p;
}();

int FormatOfLetter(rune c) {
  switch (c) {
    case 'r': return NUM_ROMAN_LOWER;
    case 'n': return NUM_ARABIC;
    case 'a': return NUM_ALPH_LOWER;
    case 'R': return NUM_ROMAN_UPPER;
    case 'A': return NUM_ALPH_UPPER;
    default: return -1;
  }
}

int64_t Rank(const Precedence& precedence, NumFormat f) {
  return f >= 0 && static_cast<size_t>(f) < precedence.size() ? precedence[f] : 0;
}

// Encaps are mostly shared views of one saved copy: equal pointers settle it.
bool SameEncap(const Page& a, const Page& b) { return SameText(a.encap, b.encap); }

int CompareEncap(const Page& a, const Page& b) {
  int c = std::string_view(a.encap).compare(b.encap);
  return (c > 0) - (c < 0);
}

// The view the page sort works on; the two orderings differ only in Less.
struct PageSlice {
  std::span<Page*> pages;
  const PageSorter* sorter;

  size_t Len() const { return pages.size(); }
  void Swap(size_t i, size_t j) { std::swap(pages[i], pages[j]); }
};

// The two orderings of pages.
bool LooseLess(const Page& a, const Page& b, const Precedence& precedence) {
  if (int64_t c = Cmp(a, b, precedence)) return c < 0;
  if (a.rangetype != b.rangetype) return a.rangetype < b.rangetype;
  return CompareEncap(a, b) < 0;
}

bool StrictLess(const Page& a, const Page& b, const Precedence& precedence) {
  if (int c = CompareEncap(a, b)) return c < 0;
  if (int64_t c = Cmp(a, b, precedence)) return c < 0;
  return a.rangetype < b.rangetype;
}

struct PageSliceLoose : PageSlice {
  bool Less(size_t i, size_t j) const { return LooseLess(*pages[i], *pages[j], sorter->precedence); }
};

struct PageSliceStrict : PageSlice {
  bool Less(size_t i, size_t j) const { return StrictLess(*pages[i], *pages[j], sorter->precedence); }
};

}  // namespace

PageSorter NewPageSorter(const OutputStyle& style, const OutputOptions& option, Arena& arena) {
  PageSorter sorter;
  std::string_view s = style.page_precedence;
  for (int64_t pos = 0; !s.empty(); ++pos) {
    DecodedRune d = DecodeRune(s);
    int f = FormatOfLetter(d.r);
    if (f < 0) {
      log::Println({"page_precedence 语法错误，采用默认值"});
      sorter.precedence = kDefaultPrecedence;
      break;
    }
    sorter.precedence[f] = pos;
    s.remove_prefix(d.size);
  }
  sorter.strict = option.strict;
  sorter.disable_range = option.disable_range;
  sorter.arena = &arena;
  return sorter;
}

bool Compatible(const Page& page, const Page& other) {
  if (page.numbers.size() != other.numbers.size()) return false;
  for (size_t i = 0; i < page.numbers.size(); ++i)
    if (page.numbers[i].format != other.numbers[i].format) return false;
  return true;
}

Page* Empty(const Page& page, Arena& arena) {
  return arena.New<Page>(std::span<const PageNumber>{}, page.compositor, page.encap, PAGE_UNKNOWN);
}

int64_t Diff(const Page& page, const Page& other) {
  if (!Compatible(page, other)) return -1;
  // Pages without components are at no distance from each other.
  if (page.numbers.empty()) return 0;
  size_t last = page.numbers.size() - 1;
  for (size_t i = 0; i < last; ++i)
    if (page.numbers[i].num != other.numbers[i].num) return MaxInt;
  int64_t a = page.numbers[last].num, b = other.numbers[last].num;
  return a > b ? a - b : b - a;
}

int64_t Cmp(const Page& page, const Page& other, const Precedence& precedence) {
  size_t n = std::min(page.numbers.size(), other.numbers.size());
  for (size_t i = 0; i < n; ++i) {
    const PageNumber& a = page.numbers[i];
    const PageNumber& b = other.numbers[i];
    int64_t ra = Rank(precedence, a.format), rb = Rank(precedence, b.format);
    if (ra != rb) return ra - rb;
    if (a.num != b.num) return a.num - b.num;
  }
  return static_cast<int64_t>(page.numbers.size()) - static_cast<int64_t>(other.numbers.size());
}

namespace {

// Whether the five formats have five different ranks.
bool DistinctRanks(const Precedence& precedence) {
  const NumFormat formats[] = {NUM_ARABIC, NUM_ROMAN_LOWER, NUM_ROMAN_UPPER, NUM_ALPH_LOWER, NUM_ALPH_UPPER};
  for (size_t i = 0; i < std::size(formats); ++i)
    for (size_t j = i + 1; j < std::size(formats); ++j)
      if (precedence[formats[i]] == precedence[formats[j]]) return false;
  return true;
}

struct KeyedPage {
  uint64_t key;
  Page* page;
};

bool ValidFormat(NumFormat f) { return f >= NUM_ARABIC && f <= NUM_ALPH_UPPER; }

// Two keyed pages are joined by the same tests as their pages: the same
// "kind" (the formats and every component but the last) and a last value
// at most one apart. Valid formats of distinct ranks make equal ranks equal
// formats.
struct KeyParts {
  uint64_t kind;
  int64_t last;
};

// The bits of a page key, which orders pages of one encap as Cmp and then
// the range type do, for packing and for taking apart. The range type
// takes the lowest bits. A key of one component (PageKey) holds above it
// the value, and above that the format's rank. A key of two (PageKey2)
// holds each component as a rank over a smaller value, the first in the
// upper half and the second, with a bit that says it is there, below: a
// page of one component sorts before the pages of two that it begins.
struct PageKeyLayout {
  static constexpr int kTypeBits = 2;
  static constexpr int kValueBits = 56;
  static constexpr int kRankShift = kTypeBits + kValueBits;
  static constexpr int64_t kMaxRank = (int64_t{1} << (64 - kRankShift)) - 1;

  static constexpr int kComponentValueBits = 26;
  static constexpr int kComponentRankBits = 3;
  static constexpr int64_t kMaxComponentRank = (int64_t{1} << kComponentRankBits) - 1;
  static constexpr int kComponentBits = kComponentRankBits + kComponentValueBits;
  static constexpr uint64_t kHasSecond = uint64_t{1} << kComponentBits;
  static constexpr int kFirstShift = 32;
  static_assert(kTypeBits + kComponentBits + 1 <= kFirstShift && kFirstShift + kComponentBits <= 64);

  static constexpr uint64_t Mask(int bits) { return (uint64_t{1} << bits) - 1; }
  static bool Fits(int64_t rank, int64_t num, int64_t max_rank, int value_bits) {
    return rank >= 0 && rank <= max_rank && num >= 0 && num < (int64_t{1} << value_bits);
  }

  static uint64_t Pack(int64_t rank, int64_t num, RangeType type) {
    return static_cast<uint64_t>(rank) << kRankShift | static_cast<uint64_t>(num) << kTypeBits |
           static_cast<uint64_t>(type);
  }
  static uint64_t Component(int64_t rank, int64_t num) {
    return static_cast<uint64_t>(rank) << kComponentValueBits | static_cast<uint64_t>(num);
  }
  // `second` is a Component with kHasSecond, or 0.
  static uint64_t Pack2(uint64_t first, uint64_t second, RangeType type) {
    return first << kFirstShift | second << kTypeBits | static_cast<uint64_t>(type);
  }

  static KeyParts Parts(uint64_t key, bool two) {
    if (!two) return {key >> kRankShift, static_cast<int64_t>((key >> kTypeBits) & Mask(kValueBits))};
    if (key & (kHasSecond << kTypeBits))
      return {key >> (kTypeBits + kComponentValueBits),
              static_cast<int64_t>((key >> kTypeBits) & Mask(kComponentValueBits))};
    return {key >> (kFirstShift + kComponentValueBits),
            static_cast<int64_t>((key >> kFirstShift) & Mask(kComponentValueBits))};
  }
};

// A key whose order is that of one-component pages with the same encap,
// in both orderings: the format's rank, the value, the range type. False
// for a page it cannot describe.
bool PageKey(const Page& page, const Precedence& precedence, uint64_t* key) {
  using L = PageKeyLayout;
  if (page.numbers.size() != 1) return false;
  const PageNumber& n = page.numbers[0];
  int64_t rank = Rank(precedence, n.format);
  if (!ValidFormat(n.format) || !L::Fits(rank, n.num, L::kMaxRank, L::kValueBits)) return false;
  *key = L::Pack(rank, n.num, page.rangetype);
  return true;
}

// The same for pages of one or two components with smaller values.
bool PageKey2(const Page& page, const Precedence& precedence, uint64_t* key) {
  using L = PageKeyLayout;
  size_t n = page.numbers.size();
  if (n < 1 || n > 2) return false;
  auto component = [&precedence](const PageNumber& c, uint64_t* bits) {
    int64_t rank = Rank(precedence, c.format);
    if (!ValidFormat(c.format) || !L::Fits(rank, c.num, L::kMaxComponentRank, L::kComponentValueBits)) return false;
    *bits = L::Component(rank, c.num);
    return true;
  };
  uint64_t first, second = 0;
  if (!component(page.numbers[0], &first)) return false;
  if (n == 2) {
    if (!component(page.numbers[1], &second)) return false;
    second |= L::kHasSecond;
  }
  *key = L::Pack2(first, second, page.rangetype);
  return true;
}

// The values of one list: a few on the stack, more on the heap.
template <class T>
class SmallArray {
 public:
  explicit SmallArray(size_t n) {
    if (n <= std::size(small_)) {
      values_ = std::span<T>(small_, n);
    } else {
      large_.resize(n);
      values_ = large_;
    }
  }
  std::span<T> get() { return values_; }

 private:
  T small_[32];
  std::vector<T> large_;
  std::span<T> values_;
};

// What making the keys found out about the list.
struct KeyedList {
  bool two = false;        // keys of PageKey2
  bool all_normal = true;  // every page PAGE_NORMAL
  bool same_encap = true;  // every page with the first one's encap
  bool sorted = true;
};

// Orders keyed pages as LooseLess and StrictLess order their pages: the
// key stands for Cmp and the range type.
inline bool KeyedLess(const KeyedPage& a, const KeyedPage& b, bool strict) {
  if (!strict && a.key != b.key) return a.key < b.key;
  int c = SameEncap(*a.page, *b.page) ? 0 : CompareEncap(*a.page, *b.page);
  if (strict && c == 0) return a.key < b.key;
  return c < 0;
}

// Keys every page in one pass, the pages read once; false when a page has
// no key, or, for keys of PageKey, when one has two components.
template <bool kTwo>
bool MakeKeysOf(std::span<Page*> pages, const PageSorter& sorter, std::span<KeyedPage> keyed, KeyedList* list) {
  KeyedList l;
  l.two = kTwo;
  for (size_t i = 0; i < pages.size(); ++i) {
    Page* p = pages[i];
    if (!(kTwo ? PageKey2(*p, sorter.precedence, &keyed[i].key) : PageKey(*p, sorter.precedence, &keyed[i].key)))
      return false;
    keyed[i].page = p;
    l.all_normal = l.all_normal && p->rangetype == PAGE_NORMAL;
    l.same_encap = l.same_encap && SameEncap(*p, *pages[0]);
    l.sorted = l.sorted && (i == 0 || keyed[i - 1].key <= keyed[i].key);
  }
  if (!l.same_encap) {
    bool strict = sorter.strict;
    l.sorted = std::is_sorted(keyed.begin(), keyed.end(),
                              [strict](const KeyedPage& a, const KeyedPage& b) { return KeyedLess(a, b, strict); });
  }
  *list = l;
  return true;
}

// The keys of one component where they fit, else those of two.
bool MakeKeys(std::span<Page*> pages, const PageSorter& sorter, std::span<KeyedPage> keyed, KeyedList* list) {
  return MakeKeysOf<false>(pages, sorter, keyed, list) || MakeKeysOf<true>(pages, sorter, keyed, list);
}

// Puts the keyed pages and the page list in order.
void SortKeyed(std::span<Page*> pages, std::span<KeyedPage> keyed, const KeyedList& list, bool strict) {
  if (list.sorted) return;
  if (list.same_encap) {
    std::sort(keyed.begin(), keyed.end(), [](const KeyedPage& a, const KeyedPage& b) { return a.key < b.key; });
  } else {
    std::sort(keyed.begin(), keyed.end(),
              [strict](const KeyedPage& a, const KeyedPage& b) { return KeyedLess(a, b, strict); });
  }
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = keyed[i].page;
}

// Sorts the page list. When every format has a rank of its own, pages that
// compare equal agree in all that is printed (numbers, formats, encap, range
// type), so any correct sort gives the same index: most lists are sorted by
// a key made once per page, and a list already in order, as the pages of a
// book mostly come, is left as it is. Otherwise the order of equal pages
// shows, and the slice sort decides it as it always has.
template <class Slice, class Less>
void SortPages(Slice slice, Less less) {
  const Precedence& precedence = slice.sorter->precedence;
  if (!DistinctRanks(precedence)) {
    SortSlice(slice);
    return;
  }
  if (slice.pages.size() < 2) return;
  SmallArray<KeyedPage> buffer(slice.pages.size());
  KeyedList list;
  if (MakeKeys(slice.pages, *slice.sorter, buffer.get(), &list)) {
    SortKeyed(slice.pages, buffer.get(), list, slice.sorter->strict);
    return;
  }
  auto page_less = [&less, &precedence](const Page* a, const Page* b) { return less(*a, *b, precedence); };
  if (std::is_sorted(slice.pages.begin(), slice.pages.end(), page_less)) return;
  std::sort(slice.pages.begin(), slice.pages.end(), page_less);
}

}  // namespace

std::vector<PageRange> Sort(const PageSorter& sorter, IndexEntry& entry) {
  std::vector<PageRange> out;
  Sort(sorter, entry, &out);
  return out;
}

namespace {

void SortList(const PageSorter& sorter, IndexEntry& entry) {
  if (sorter.strict) {
    SortPages(PageSliceStrict{{entry.pagelist, &sorter}}, StrictLess);
  } else {
    SortPages(PageSliceLoose{{entry.pagelist, &sorter}}, LooseLess);
  }
}

// The ranges of the sorted page list.
void Assemble(const PageSorter& sorter, IndexEntry& entry, std::vector<PageRange>* ranges) {
  std::vector<PageRange>& out = *ranges;
  out.clear();
  out.reserve(entry.pagelist.size());
  // The pages that opened a range not closed yet, outermost first.
  std::vector<Page*> stack;
  for (Page* p : entry.pagelist) {
    if (!stack.empty()) {
      Page* front = stack.front();
      Page* top = stack.back();
      if (SameEncap(*p, *front)) {
        if (!Compatible(*p, *top))
          log::Printf("条目 %s 的页码区间 %s{%s -- %s} 跨过不同的数字格式\n",
                      {entry.input, top->encap, String(*top), String(*p)});
      } else if (sorter.strict) {
        log::Printf("条目 %s 的页码区间可能有误，区间头 %s 没有对应的区间尾\n", {entry.input, String(*front)});
        out.push_back({front, Empty(*front, *sorter.arena)});
        stack.clear();
      } else if (p->rangetype == PAGE_NORMAL) {
        out.push_back({p, p});
      } else {
        log::Printf("条目 %s 的页码区间 %s{%s--} 内 %s%s{%s} 命令格式不同，可能丢失信息",
                    {entry.input, front->encap, String(*front), String(p->rangetype), p->encap, String(*p)});
      }
      if (!stack.empty()) {
        if (p->rangetype == PAGE_OPEN) {
          stack.push_back(p);
        } else if (p->rangetype == PAGE_CLOSE) {
          if (stack.size() == 1) out.push_back({front, p});
          stack.pop_back();
        }
        continue;
      }
      // The strict case ended the open range: p starts afresh.
    }
    switch (p->rangetype) {
      case PAGE_OPEN: stack.push_back(p); break;
      case PAGE_NORMAL: out.push_back({p, p}); break;
      case PAGE_CLOSE:
        log::Printf("条目 %s 的页码区间有误，区间末尾 %s{%s} 没有匹配的区间头。\n", {entry.input, p->encap, String(*p)});
        out.push_back({Empty(*p, *sorter.arena), p});
        break;
      case PAGE_UNKNOWN: break;
    }
  }
  if (!stack.empty()) {
    Page* s = stack.front();
    log::Printf("条目 %s 的页码区间有误，未找到与 %s{%s} 匹配的区间尾。\n", {entry.input, s->encap, String(*s)});
    out.push_back({s, Empty(*s, *sorter.arena)});
  }
}

}  // namespace

void Sort(const PageSorter& sorter, IndexEntry& entry, std::vector<PageRange>* ranges) {
  SortList(sorter, entry);
  Assemble(sorter, entry, ranges);
}

namespace {

bool IsSinglePage(const PageRange& r) { return r.begin == r.end && r.begin->rangetype == PAGE_NORMAL; }

// Two single references to one page: the same components and encap.
bool SamePage(const PageRange& a, const PageRange& b) {
  return IsSinglePage(a) && IsSinglePage(b) && SameEncap(*a.begin, *b.begin) && Compatible(*a.begin, *b.begin) &&
         Diff(*a.begin, *b.begin) == 0;
}

}  // namespace

std::vector<PageRange> Merge(const PageSorter& sorter, std::vector<PageRange> ranges) {
  Merge(sorter, &ranges);
  return ranges;
}

void Merge(const PageSorter& sorter, std::vector<PageRange>* list) {
  std::vector<PageRange>& ranges = *list;
  // Joined in place: the result never outgrows what has been read.
  size_t n = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    const PageRange r = ranges[i];
    if (n == 0) {
      ranges[n++] = r;
      continue;
    }
    PageRange& last = ranges[n - 1];
    if (sorter.disable_range && (r.begin->rangetype == PAGE_NORMAL || last.begin->rangetype == PAGE_NORMAL)) {
      // Single pages stay apart, but a page cited twice is written once.
      if (!SamePage(last, r)) ranges[n++] = r;
    } else if (SameEncap(*r.begin, *last.begin) && Compatible(*r.begin, *last.begin) &&
               Diff(*r.begin, *last.end) < 2) {
      last.end = r.end;
    } else {
      ranges[n++] = r;
    }
  }
  ranges.resize(n);
  // Pages are shared between entries: one already PAGE_NORMAL is not
  // written again.
  for (PageRange& r : ranges) {
    if (r.begin == r.end || (SameEncap(*r.begin, *r.end) && Diff(*r.begin, *r.end) == 0)) {
      if (r.begin->rangetype != PAGE_NORMAL) r.begin->rangetype = PAGE_NORMAL;
      if (r.end->rangetype != PAGE_NORMAL) r.end->rangetype = PAGE_NORMAL;
    }
  }
}

namespace {

// The ranges of sorted PAGE_NORMAL pages from their keys: each page a
// range of its own, joined with the last when they are neighbours, as
// Merge joins them; none has a mark to clear.
void NormalRanges(std::span<const KeyedPage> keyed, bool two, bool disable_range, std::vector<PageRange>* ranges) {
  std::vector<PageRange>& out = *ranges;
  out.clear();
  Page* first = keyed[0].page;
  out.push_back({first, first});
  uint64_t begin_key = keyed[0].key;     // of the last range's begin
  KeyParts end = PageKeyLayout::Parts(begin_key, two);  // of the last range's end
  for (size_t i = 1; i < keyed.size(); ++i) {
    Page* p = keyed[i].page;
    uint64_t key = keyed[i].key;
    PageRange& last = out.back();
    if (disable_range) {
      // Only a page cited twice is dropped: the same key and encap.
      if (key != begin_key || !SameEncap(*p, *last.begin)) {
        out.push_back({p, p});
        begin_key = key;
      }
      continue;
    }
    KeyParts parts = PageKeyLayout::Parts(key, two);
    int64_t d = parts.last > end.last ? parts.last - end.last : end.last - parts.last;
    if (parts.kind == end.kind && d < 2 && SameEncap(*p, *last.begin)) {
      last.end = p;
    } else {
      out.push_back({p, p});
    }
    end = parts;
  }
}

// The same for a list of PAGE_NORMAL pages sorted without keys.
void NormalRanges(const PageSorter& sorter, std::span<Page*> pages, std::vector<PageRange>* ranges) {
  std::vector<PageRange>& out = *ranges;
  out.clear();
  for (Page* p : pages) {
    if (out.empty()) {
      out.push_back({p, p});
      continue;
    }
    PageRange& last = out.back();
    if (sorter.disable_range) {
      if (!SamePage(last, {p, p})) out.push_back({p, p});
    } else if (SameEncap(*p, *last.begin) && Compatible(*p, *last.begin) && Diff(*p, *last.end) < 2) {
      last.end = p;
    } else {
      out.push_back({p, p});
    }
  }
}

bool AllNormal(std::span<Page* const> pages) {
  return std::all_of(pages.begin(), pages.end(), [](const Page* p) { return p->rangetype == PAGE_NORMAL; });
}

}  // namespace

void SortAndMerge(const PageSorter& sorter, IndexEntry& entry, std::vector<PageRange>* ranges) {
  std::span<Page*> pages = entry.pagelist;
  // Most lists are one page of PAGE_NORMAL: nothing to sort or join.
  if (pages.size() == 1 && pages[0]->rangetype == PAGE_NORMAL) {
    ranges->assign(1, PageRange{pages[0], pages[0]});
    return;
  }
  // The list is sorted by page keys where every page has one (see
  // SortPages), else by the slice sort.
  bool try_keys = pages.size() > 1 && DistinctRanks(sorter.precedence);
  SmallArray<KeyedPage> buffer(try_keys ? pages.size() : 0);
  KeyedList list;
  bool keyed = try_keys && MakeKeys(pages, sorter, buffer.get(), &list);
  if (keyed) SortKeyed(pages, buffer.get(), list, sorter.strict);
  else SortList(sorter, entry);
  // Explicit ranges are paired and then joined; single pages are joined
  // at once, from their keys where they have them.
  if (!(keyed ? list.all_normal : AllNormal(pages))) {
    Assemble(sorter, entry, ranges);
    Merge(sorter, ranges);
  } else if (keyed) {
    NormalRanges(buffer.get(), list.two, sorter.disable_range, ranges);
  } else {
    NormalRanges(sorter, pages, ranges);
  }
}

}  // namespace hanzisorter
