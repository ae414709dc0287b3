// The index writer: the preamble, every group that has items with its
// heading, every item with the prefix its level and its neighbour choose,
// the page lists, and the postamble, all through the output encoder.
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "encoding.h"
#include "log.h"
#include "options.h"
#include "pagenumber.h"
#include "pagesorter.h"
#include "sorter.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

OutputIndex NewOutputIndex(InputIndex& input, const OutputOptions& option, const OutputStyle& style,
                           Arena& arena) {
  IndexSorter sorter = NewIndexSorter(option.sort);
  OutputIndex o = sorter.SortIndex(input, style, option, arena);
  o.style = &style;
  o.option = &option;
  return o;
}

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

EncodingWriter::EncodingWriter(ByteWriter& dst, Encoder& encoder) : dst_(dst), encoder_(encoder) {
  text_.reserve(kBufferSize + kBufferSize / 4);
}

void EncodingWriter::WritePage(const Page& page) {
  AppendString(&text_, page);
  if (text_.size() >= kBufferSize) Drain();
}

void EncodingWriter::Drain() {
  if (error_) {
    text_.clear();
    return;
  }
  bytes_.clear();
  std::string_view rest = text_;
  while (!rest.empty()) {
    EncodeResult r = encoder_.Encode(rest, &bytes_);
    if (r.ok) break;
    // What came before the character is already in bytes_; the character
    // becomes "?" so that nothing disappears without a word.
    log::Printf("字符“%s”（%s）无法用输出编码表示，以“?”代替\n", {RuneString(r.bad), CodePoint(r.bad)});
    encoder_.Encode("?", &bytes_);
    rest.remove_prefix(r.consumed + r.bad_size);
  }
  text_.clear();
  if (!bytes_.empty()) error_ = dst_.Write(bytes_);
}

const Error* EncodingWriter::Flush() {
  Drain();
  return error_;
}

void writePage(EncodingWriter& out, int64_t level, std::span<const PageRange> pageranges,
               const OutputStyle& style) {
  if (pageranges.empty()) return;
  switch (level) {
    case 0: out.Write(style.delim_0); break;
    case 1: out.Write(style.delim_1); break;
    case 2: out.Write(style.delim_2); break;
    default: break;
  }
  bool first = true;
  for (const PageRange& range : pageranges) {
    if (!first) out.Write(style.delim_n);
    first = false;
    Write(range, out, style);
  }
  out.Write(style.delim_t);
}

void Write(const PageRange& range, EncodingWriter& out, const OutputStyle& style) {
  const Page& begin = *range.begin;
  const Page& end = *range.end;
  // Only the begin page's encap counts: one command wraps the whole range.
  bool wrapped = !begin.encap.empty();
  if (wrapped) {
    out.Write(style.encap_prefix);
    out.Write(begin.encap);
    out.Write(style.encap_infix);
  }
  out.WritePage(begin);
  int64_t d = Diff(range);
  if (d != 0) {
    if (begin.rangetype == PAGE_NORMAL && end.rangetype == PAGE_NORMAL && d == 1 &&
        style.suffix_2p.empty()) {
      // Two neighbouring plain pages read better as a list than as a range.
      out.Write(style.delim_n);
      out.WritePage(end);
    } else if (d == 1 && !style.suffix_2p.empty()) {
      out.Write(style.suffix_2p);
    } else if (d == 2 && !style.suffix_3p.empty()) {
      out.Write(style.suffix_3p);
    } else if (d >= 2 && !style.suffix_mp.empty()) {
      out.Write(style.suffix_mp);
    } else {
      out.Write(style.delim_r);
      out.WritePage(end);
    }
  }
  if (wrapped) out.Write(style.encap_suffix);
}

namespace {

// The prefix of an item by its level and the item before it in its group;
// nullptr for an item too deep to be written.
const std::string* ItemPrefix(const IndexItem& item, const IndexItem* last, const OutputStyle& style) {
  switch (item.level) {
    case 0: return &style.item_0;
    case 1:
      if (!last || last->level != 0) return &style.item_1;
      return last->page.empty() ? &style.item_x1 : &style.item_01;
    case 2:
      if (!last || last->level != 1) return &style.item_2;
      return last->page.empty() ? &style.item_x2 : &style.item_12;
    default: return nullptr;
  }
}

void writeGroup(EncodingWriter& out, const IndexGroup& group, const OutputStyle& style) {
  if (style.headings_flag != 0) {
    out.Write(style.heading_prefix);
    out.Write(group.name);
    out.Write(style.heading_suffix);
  }
  const IndexItem* last = nullptr;
  for (const IndexItem& item : group.items) {
    // An item left out still counts as `last` for the next one.
    const std::string* prefix = ItemPrefix(item, last, style);
    last = &item;
    if (!prefix) {
      log::Printf("索引项“%s”层次数过深，忽略此项\n", {item.text});
      continue;
    }
    out.Write(*prefix);
    out.Write(item.text);
    writePage(out, item.level, item.page, style);
  }
}

}  // namespace

void writeIndex(EncodingWriter& out, const OutputIndex& o) {
  const OutputStyle& style = *o.style;
  out.Write(style.preamble);
  bool first_group = true;
  for (const IndexGroup& group : o.groups) {
    if (group.items.empty()) continue;
    if (!first_group) out.Write(style.group_skip);
    first_group = false;
    writeGroup(out, group, style);
    if (out.error()) return;  // the destination is lost; the caller reports it
  }
  out.Write(style.postamble);
}

void Output(const OutputIndex& o, const OutputOptions& option) {
  const std::string& name = o.option->output;
  int fd = STDOUT_FILENO;
  if (!name.empty()) {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) log::Fatal(SystemErrorText("open", name, errno));
  }
  // A full disk must not pass for a finished index: every write and the
  // close are checked.
  FdWriter dst(fd, name.empty() ? "/dev/stdout" : name);
  option.encoder->Reset();
  EncodingWriter out(dst, *option.encoder);
  writeIndex(out, o);
  if (const Error* err = out.Flush()) log::Fatal(err->message);
  if (!name.empty() && ::close(fd) != 0) log::Fatal(SystemErrorText("close", name, errno));
}

}  // namespace hanzisorter
