#include "pagesorter.h"

#include <algorithm>
#include <utility>

#include "arena.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "sorter.h"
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

int CompareEncap(const Page& a, const Page& b) {
  int c = a.encap.compare(b.encap);
  return (c > 0) - (c < 0);
}

// The view the page sort works on; the two orderings differ only in Less.
struct PageSlice {
  std::vector<Page*>* pages;
  const PageSorter* sorter;

  size_t Len() const { return pages->size(); }
  void Swap(size_t i, size_t j) { std::swap((*pages)[i], (*pages)[j]); }
};

struct PageSliceLoose : PageSlice {
  bool Less(size_t i, size_t j) const {
    const Page& a = *(*pages)[i];
    const Page& b = *(*pages)[j];
    if (int64_t c = Cmp(a, b, sorter->precedence)) return c < 0;
    if (a.rangetype != b.rangetype) return a.rangetype < b.rangetype;
    return CompareEncap(a, b) < 0;
  }
};

struct PageSliceStrict : PageSlice {
  bool Less(size_t i, size_t j) const {
    const Page& a = *(*pages)[i];
    const Page& b = *(*pages)[j];
    if (int c = CompareEncap(a, b)) return c < 0;
    if (int64_t c = Cmp(a, b, sorter->precedence)) return c < 0;
    return a.rangetype < b.rangetype;
  }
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

std::vector<PageRange> Sort(const PageSorter& sorter, IndexEntry& entry) {
  if (sorter.strict) {
    PageSliceStrict slice{{&entry.pagelist, &sorter}};
    SortSlice(slice);
  } else {
    PageSliceLoose slice{{&entry.pagelist, &sorter}};
    SortSlice(slice);
  }

  std::vector<PageRange> out;
  out.reserve(entry.pagelist.size());
  // The pages that opened a range not closed yet, outermost first.
  std::vector<Page*> stack;
  for (Page* p : entry.pagelist) {
    if (!stack.empty()) {
      Page* front = stack.front();
      Page* top = stack.back();
      if (p->encap == front->encap) {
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
  return out;
}

namespace {

bool IsSinglePage(const PageRange& r) { return r.begin == r.end && r.begin->rangetype == PAGE_NORMAL; }

// Two single references to one page: the same components and encap.
bool SamePage(const PageRange& a, const PageRange& b) {
  return IsSinglePage(a) && IsSinglePage(b) && a.begin->encap == b.begin->encap && Compatible(*a.begin, *b.begin) &&
         Diff(*a.begin, *b.begin) == 0;
}

}  // namespace

std::vector<PageRange> Merge(const PageSorter& sorter, std::vector<PageRange> ranges) {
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
    } else if (r.begin->encap == last.begin->encap && Compatible(*r.begin, *last.begin) &&
               Diff(*r.begin, *last.end) < 2) {
      last.end = r.end;
    } else {
      ranges[n++] = r;
    }
  }
  ranges.resize(n);
  for (PageRange& r : ranges) {
    if (r.begin->encap == r.end->encap && Diff(*r.begin, *r.end) == 0) {
      r.begin->rangetype = PAGE_NORMAL;
      r.end->rangetype = PAGE_NORMAL;
    }
  }
  return ranges;
}

}  // namespace hanzisorter
