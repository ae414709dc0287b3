// The index writer: the preamble, every group that has items with its
// heading, every item with the prefix its level and its neighbour choose,
// the page lists, and the postamble, all through the output encoder.
#include "output.h"

#include <algorithm>
#include <charconv>

#include "encoding.h"
#include "log.h"
#include "options.h"
#include "outputfile.h"
#include "pagenumber.h"
#include "pagesorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// "U+" and at least four upper-case hex digits.
std::string CodePoint(rune r) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  auto v = static_cast<uint32_t>(r);
  do {
    digits.insert(digits.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "U+" + digits;
}

}  // namespace

EncodingWriter::EncodingWriter(ByteWriter& dst, Encoder& encoder)
    : dst_(dst), encoder_(encoder), pass_through_(encoder.PassesThrough()), text_(new char[kBufferSize + kSpare]) {}

void EncodingWriter::WritePage(const Page& page) {
  // Most pages are one arabic number: written straight into the buffer.
  if (page.numbers.size() == 1 && page.numbers[0].format == NUM_ARABIC) {
    if (kBufferSize - used_ < 20) Drain();
    char* at = text_.get() + used_;
    used_ = static_cast<size_t>(std::to_chars(at, at + 20, page.numbers[0].num).ptr - text_.get());
    return;
  }
  page_text_.clear();
  AppendString(&page_text_, page);
  Write(page_text_);
}

void EncodingWriter::Drain() {
  DrainText({text_.get(), used_});
  used_ = 0;
}

// A write error is kept, and everything after it dropped.
void EncodingWriter::DrainText(std::string_view utf8) {
  if (error_ || utf8.empty()) return;
  if (pass_through_) {
    error_ = dst_.Write(utf8);
    return;
  }
  Encode(utf8);
  if (!bytes_.empty()) error_ = dst_.Write(bytes_);
  bytes_.clear();
}

void EncodingWriter::Encode(std::string_view utf8) {
  std::string_view rest = utf8;
  while (!rest.empty()) {
    EncodeResult r = encoder_.Encode(rest, &bytes_);
    if (r.ok) break;
    // What came before the character is already in bytes_; the character
    // becomes "?" so that nothing disappears without a word.
    log::Printf("字符“%s”（%s）无法用输出编码表示，以“?”代替\n", {RuneString(r.bad), CodePoint(r.bad)});
    encoder_.Encode("?", &bytes_);
    rest.remove_prefix(r.consumed + r.bad_size);
  }
}

void EncodingWriter::Settle() {
  if (pass_through_ || error_) return;
  Encode({text_.get(), used_});
  used_ = 0;
  // The encoded bytes wait for a full buffer, as the text would have.
  if (bytes_.size() >= kBufferSize) {
    error_ = dst_.Write(bytes_);
    bytes_.clear();
  }
}

const Error* EncodingWriter::Flush() {
  Drain();
  return error_;
}

namespace {

// A fixed text of the style. One of up to kSpare bytes is kept padded, so
// that putting it is one move of kSpare bytes into the writer's room.
class Piece {
 public:
  explicit Piece(const std::string& s) : text_(s) {
    std::memcpy(bytes_, s.data(), std::min(s.size(), sizeof bytes_));
  }
  std::string_view text() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char* PutTo(char* at) const {
    if (text_.size() > sizeof bytes_) return EncodingWriter::Put(at, text_);
    std::memcpy(at, bytes_, sizeof bytes_);
    return at + text_.size();
  }

 private:
  std::string_view text_;
  char bytes_[EncodingWriter::kSpare] = {};
};

struct Layout;
// The most fixed text (style pieces) that FormatRange puts in any range.
size_t FixedBound(const Layout& l);

// The fixed texts of the items and page lists, and the bound of what a
// range takes.
struct Layout {
  explicit Layout(const OutputStyle& s)
      : style(s),
        item{Piece(s.item_0), Piece(s.item_1), Piece(s.item_2), Piece(s.item_01),
             Piece(s.item_x1), Piece(s.item_12), Piece(s.item_x2)},
        delim{Piece(s.delim_0), Piece(s.delim_1), Piece(s.delim_2)},
        delim_n(s.delim_n),
        delim_r(s.delim_r),
        encap_prefix(s.encap_prefix),
        encap_infix(s.encap_infix),
        encap_suffix(s.encap_suffix),
        suffix_2p(s.suffix_2p),
        suffix_3p(s.suffix_3p),
        suffix_mp(s.suffix_mp),
        fixed_bound(FixedBound(*this)) {}
  enum { ITEM_0, ITEM_1, ITEM_2, ITEM_01, ITEM_X1, ITEM_12, ITEM_X2 };
  const OutputStyle& style;
  Piece item[7];
  Piece delim[3];  // by level
  Piece delim_n, delim_r, encap_prefix, encap_infix, encap_suffix, suffix_2p, suffix_3p, suffix_mp;
  size_t fixed_bound;
};

bool SingleArabic(const Page& page) {
  return page.numbers.size() == 1 && page.numbers[0].format == NUM_ARABIC;
}

// At least the bytes of the page's text.
size_t PageBound(const Page& page) {
  if (SingleArabic(page)) return kMaxArabicSize;
  size_t n = page.compositor.size() * page.numbers.size();
  for (const PageNumber& number : page.numbers) n += FormatSizeBound(number.format, number.num);
  return n;
}

char* PutNumbers(char* at, const Page& page) {
  for (size_t i = 0; i < page.numbers.size(); ++i) {
    if (i > 0) at = EncodingWriter::Put(at, page.compositor);
    const PageNumber& n = page.numbers[i];
    at = n.format == NUM_ARABIC ? ArabicTo(at, n.num) : FormatTo(at, n.format, n.num);
  }
  return at;
}

inline char* PutPage(char* at, const Page& page) {
  return SingleArabic(page) ? ArabicTo(at, page.numbers[0].num) : PutNumbers(at, page);
}

// Diff(range) without a call for the common ranges of one-number pages.
int64_t RangeDiff(const PageRange& range) {
  if (range.begin == range.end) return 0;
  const Page& begin = *range.begin;
  const Page& end = *range.end;
  if (begin.numbers.size() != 1 || end.numbers.size() != 1) return Diff(range);
  if (begin.numbers[0].format != end.numbers[0].format) return -1;
  int64_t a = end.numbers[0].num, b = begin.numbers[0].num;
  return a > b ? a - b : b - a;
}

// The text of one page range, wrapped in its begin page's encap command,
// given to a sink piece by piece; `d` is Diff(range). Every writer goes
// through it: the checked writes (WriteSink), the writes into room already
// measured (PutSink), and the measure itself (FixedSink, RangeBound).
template <class Sink>
void FormatRange(const PageRange& range, int64_t d, const Layout& l, Sink& sink) {
  const Page& begin = *range.begin;
  const Page& end = *range.end;
  // Only the begin page's encap counts: one command wraps the whole range.
  bool wrapped = !begin.encap.empty();
  if (wrapped) {
    sink.Fixed(l.encap_prefix);
    sink.Text(begin.encap);
    sink.Fixed(l.encap_infix);
  }
  sink.Number(begin);
  if (d != 0) {
    if (begin.rangetype == PAGE_NORMAL && end.rangetype == PAGE_NORMAL && d == 1 && l.suffix_2p.empty()) {
      // Two neighbouring single pages read better as a list than as a range.
      sink.Fixed(l.delim_n);
      sink.Number(end);
    } else if (d == 1 && !l.suffix_2p.empty()) {
      sink.Fixed(l.suffix_2p);
    } else if (d == 2 && !l.suffix_3p.empty()) {
      sink.Fixed(l.suffix_3p);
    } else if (d >= 2 && !l.suffix_mp.empty()) {
      sink.Fixed(l.suffix_mp);
    } else {
      sink.Fixed(l.delim_r);
      sink.Number(end);
    }
  }
  if (wrapped) sink.Fixed(l.encap_suffix);
}

struct WriteSink {
  EncodingWriter& out;
  void Fixed(const Piece& p) { out.Write(p.text()); }
  void Text(std::string_view s) { out.Write(s); }
  void Number(const Page& page) { out.WritePage(page); }
};

struct PutSink {
  char* at;
  void Fixed(const Piece& p) { at = p.PutTo(at); }
  void Text(std::string_view s) { at = EncodingWriter::Put(at, s); }
  void Number(const Page& page) { at = PutPage(at, page); }
};

// The style pieces alone.
struct FixedSink {
  size_t n = 0;
  void Fixed(const Piece& p) { n += p.size(); }
  void Text(std::string_view) {}
  void Number(const Page&) {}
};

// FormatRange's choices follow only whether d is 0, 1, 2, more or less, the
// range types of the pages (PAGE_NORMAL or not) and whether the begin page
// has an encap: each of them is tried once.
size_t FixedBound(const Layout& l) {
  Page kinds[] = {{{}, "", "", PAGE_NORMAL}, {{}, "", "", PAGE_OPEN}, {{}, "", "e", PAGE_NORMAL}, {{}, "", "e", PAGE_OPEN}};
  size_t most = 0;
  for (int64_t d : {-1, 0, 1, 2, 3}) {
    for (Page& begin : kinds) {
      for (Page& end : kinds) {
        FixedSink sink;
        FormatRange(PageRange{&begin, &end}, d, l, sink);
        most = std::max(most, sink.n);
      }
    }
  }
  return most;
}

// At least the bytes that FormatRange puts for the range: the pages are
// written once each at the most, the encap once.
size_t RangeBound(const PageRange& range, const Layout& l) {
  size_t n = l.fixed_bound + range.begin->encap.size() + PageBound(*range.begin);
  if (range.end != range.begin) n += PageBound(*range.end);
  return n;
}

void WriteRange(const PageRange& range, EncodingWriter& out, const Layout& l) {
  WriteSink sink{out};
  FormatRange(range, Diff(range), l, sink);
}

// The page list after its level's delimiter. Each range goes straight into
// the buffer when it fits, else piece by piece through the checked writes.
void WriteRanges(EncodingWriter& out, const PageRanges& pageranges, const Layout& l) {
  bool first = true;
  for (const PageRange& range : pageranges) {
    const Piece* delim = first ? nullptr : &l.delim_n;
    first = false;
    size_t delim_size = delim ? delim->size() : 0;
    const Page& begin = *range.begin;
    // Most ranges are one page of one arabic number, without an encap.
    if (range.end == range.begin && begin.encap.empty() && SingleArabic(begin)) {
      if (char* at = out.Room(delim_size + kMaxArabicSize)) {
        if (delim) at = delim->PutTo(at);
        out.Commit(ArabicTo(at, begin.numbers[0].num));
        continue;
      }
    }
    if (char* at = out.Room(delim_size + RangeBound(range, l))) {
      PutSink put{delim ? delim->PutTo(at) : at};
      FormatRange(range, RangeDiff(range), l, put);
      out.Commit(put.at);
      continue;
    }
    if (delim) out.Write(delim->text());
    WriteRange(range, out, l);
  }
  if (!l.style.delim_t.empty()) out.Write(l.style.delim_t);
}

}  // namespace

void writePage(EncodingWriter& out, int64_t level, std::span<const PageRange> pageranges,
               const OutputStyle& style) {
  if (pageranges.empty()) return;
  switch (level) {
    case 0: out.Write(style.delim_0); break;
    case 1: out.Write(style.delim_1); break;
    case 2: out.Write(style.delim_2); break;
    default: break;
  }
  WriteRanges(out, pageranges, Layout(style));
}

void Write(const PageRange& range, EncodingWriter& out, const OutputStyle& style) {
  WriteRange(range, out, Layout(style));
}

namespace {

// The prefix of an item by its level and the item before it in its group;
// nullptr for an item too deep to be written.
const Piece* ItemPrefix(const IndexItem& item, const IndexItem* last, const Layout& l) {
  switch (item.level) {
    case 0: return &l.item[Layout::ITEM_0];
    case 1:
      if (!last || last->level != 0) return &l.item[Layout::ITEM_1];
      return &l.item[last->page.empty() ? Layout::ITEM_X1 : Layout::ITEM_01];
    case 2:
      if (!last || last->level != 1) return &l.item[Layout::ITEM_2];
      return &l.item[last->page.empty() ? Layout::ITEM_X2 : Layout::ITEM_12];
    default: return nullptr;
  }
}

// A page record and the single number that the reader stores right before
// it: two cache lines at most.
[[gnu::always_inline]] inline void PrefetchRecord(const Page* p) {
  __builtin_prefetch(reinterpret_cast<const char*>(p) - sizeof(PageNumber));
  __builtin_prefetch(reinterpret_cast<const char*>(p) + sizeof(Page) - 1);
}

// The texts and pages lie all over the arena, and each is reached through
// the one before: the items' texts and page lists are fetched first, then
// the page records those point to. Inlined by force: a function of
// prefetches alone looks free of effects, and calls to it are dropped.
[[gnu::always_inline]] inline void Prefetch(const std::vector<IndexItem>& items, size_t i) {
  constexpr size_t kLists = 16, kRecords = 8;
  if (i + kLists < items.size()) {
    __builtin_prefetch(items[i + kLists].text.data());
    __builtin_prefetch(items[i + kLists].page.data());
  }
  if (i + kRecords < items.size()) {
    for (const PageRange& r : items[i + kRecords].page) {
      PrefetchRecord(r.begin);
      if (r.end != r.begin) PrefetchRecord(r.end);
    }
  }
}

void WriteGroup(EncodingWriter& out, const IndexGroup& group, const Layout& l) {
  const OutputStyle& style = l.style;
  if (style.headings_flag != 0) {
    out.Write(style.heading_prefix);
    out.Write(group.name);
    out.Write(style.heading_suffix);
  }
  const IndexItem* last = nullptr;
  for (size_t i = 0; i < group.items.size(); ++i) {
    Prefetch(group.items, i);
    const IndexItem& item = group.items[i];
    // An item left out still counts as `last` for the next one.
    const Piece* prefix = ItemPrefix(item, last, l);
    last = &item;
    if (!prefix) {
      out.Settle();
      log::Printf("索引项“%s”层次数过深，忽略此项\n", {item.text});
      continue;
    }
    // The levels written have a delimiter each.
    const Piece* delim = item.page.empty() ? nullptr : &l.delim[item.level];
    size_t delim_size = delim ? delim->size() : 0;
    if (char* at = out.Room(prefix->size() + item.text.size() + delim_size)) {
      at = prefix->PutTo(at);
      at = EncodingWriter::Put(at, item.text);
      if (delim) at = delim->PutTo(at);
      out.Commit(at);
    } else {
      out.Write(prefix->text());
      out.Write(item.text);
      if (delim) out.Write(delim->text());
    }
    if (delim) WriteRanges(out, item.page, l);
  }
}

}  // namespace

void WriteIndex(EncodingWriter& out, const OutputIndex& o) {
  const OutputStyle& style = *o.style;
  const Layout layout(style);
  out.Write(style.preamble);
  bool first_group = true;
  for (const IndexGroup& group : o.groups) {
    if (group.items.empty()) continue;
    if (!first_group) out.Write(style.group_skip);
    first_group = false;
    WriteGroup(out, group, layout);
    if (out.error()) return;  // the destination is lost; the caller reports it
  }
  out.Write(style.postamble);
}

void Output(const OutputIndex& o, const OutputOptions& option) {
  const std::string& name = o.option->output;
  OutputFile file(name);
  if (file.fd() < 0) log::Fatal(SystemErrorText("open", name, file.error()));
  // A full disk must not pass for a finished index: every write and the
  // close are checked, and a file that failed never replaces the old one.
  FdWriter dst(file.fd(), name.empty() ? "/dev/stdout" : name);
  option.encoder->Reset();
  EncodingWriter out(dst, *option.encoder);
  WriteIndex(out, o);
  if (const Error* err = out.Flush()) {
    file.Discard();
    log::Fatal(err->message);
  }
  if (std::string failed = file.Commit(); !failed.empty()) log::Fatal(failed);
}

}  // namespace hanzisorter
