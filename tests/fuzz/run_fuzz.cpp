// A whole run over arbitrary index bytes, in process: the options of a
// command line, a style, the input index read from a file, the sorted and
// grouped output index in each collation, and the written index file,
// which is read back and checked against the output index. No input may
// end the run: every fatal error is a finding.
//
// Input: a byte for the run (bits 0-1 the collation, 2 -c, 3 -r, 4
// -strict, 5-7 a style file), a byte for the encoding, then the index.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "encoding.h"
#include "fuzz_util.h"
#include "input.h"
#include "log.h"
#include "options.h"
#include "output.h"
#include "sorter.h"
#include "style.h"

namespace hanzisorter::fuzz {
namespace {

constexpr const char* kSorts[] = {"pinyin", "stroke", "radical", "zhuyin"};
constexpr const char* kEncodings[] = {"utf-8", "utf-16", "gb18030", "gbk", "big5"};

// Style files: the output texts made visible, headings, odd precedences,
// and input styles with equal and empty syntax parts.
constexpr std::string_view kStyles[] = {
    "",
    "headings_flag 1 heading_prefix \"<h>\" heading_suffix \"</h>\" group_skip \"<gs>\"",
    "headings_flag -1 item_0 \"<0>\" item_1 \"<1>\" item_2 \"<2>\" item_01 \"<01>\" item_x1 \"<x1>\"\n"
    "item_12 \"<12>\" item_x2 \"<x2>\" delim_0 \"<d0>\" delim_1 \"<d1>\" delim_2 \"<d2>\" delim_n \"<dn>\"\n"
    "delim_r \"<dr>\" delim_t \"<dt>\" suffix_2p \"<2p>\" suffix_3p \"<3p>\" suffix_mp \"<mp>\"\n"
    "encap_prefix \"<\" encap_infix \">\" encap_suffix \"</>\"",
    "page_precedence \"nrX\" radical_simplify_flag 0 headings_flag 1",
    "page_precedence \"\" actual '!' level '!' headings_flag 1",
    "keyword \"\" page_compositor \"\"",
    "arg_open '(' arg_close ')' range_open '{' range_close '}' escape \"!\" level \"\\\\\\\\\"",
    "encap \"@\" actual \"|\" page_precedence \"AaRrn\" stroke_prefix \"<s>\" radical_prefix \"<r>\" headings_flag 1",
};

class Files {
 public:
  Files() {
    char dir[] = "/tmp/hzs-run-fuzz-XXXXXX";
    FUZZ_CHECK(::mkdtemp(dir) != nullptr);
    dir_ = dir;
    idx = dir_ + "/in.idx";
    ind = dir_ + "/out.ind";
  }
  ~Files() {
    ::unlink(idx.c_str());
    ::unlink(ind.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string idx, ind;

 private:
  std::string dir_;
};

void WriteFile(const std::string& name, std::string_view data) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  FUZZ_CHECK(fd >= 0);
  FdWriter writer(fd, name);
  FUZZ_CHECK(writer.Write(data) == nullptr);
  ::close(fd);
}

std::string ReadFile(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FdReader reader(fd, name);
  const Error* err = nullptr;
  std::string data = ReadAll(reader, &err);
  FUZZ_CHECK(err == EndOfData);
  ::close(fd);
  return data;
}

}  // namespace
}  // namespace hanzisorter::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  using namespace hanzisorter;
  using namespace hanzisorter::fuzz;
  static Files files;
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  uint8_t run = TakeByte(&data);
  const char* encoding = kEncodings[TakeByte(&data) % std::size(kEncodings)];
  WriteFile(files.idx, data);

  std::vector<std::string> args = {"-z", kSorts[run & 3], "-enc", encoding, "-o", files.ind};
  if (run & 4) args.push_back("-c");
  if (run & 8) args.push_back("-r");
  if (run & 16) args.push_back("-strict");
  args.push_back(files.idx);
  Options options = NewOptions();
  FUZZ_CHECK(parse(options, args) == ParseStatus::OK);

  log::Capture log;
  InputStyle input_style = NewInputStyle();
  OutputStyle output_style = NewOutputStyle();
  StringReader style_text{std::string(kStyles[run >> 5])};
  ReadStyles(style_text, input_style, output_style);

  Arena arena;
  InputIndex input = NewInputIndex(options.input, input_style, arena);
  size_t entries = input.entries.size();
  OutputIndex output = NewOutputIndex(input, options.output, output_style, arena);
  Output(output, options.output);

  // One item per entry, each in one group; the written index holds every
  // item of the first three levels and reports every deeper one.
  size_t items = 0;
  std::string_view rest = log.text();
  for (const IndexGroup& g : output.groups) {
    items += g.items.size();
    for (const IndexItem& item : g.items) {
      FUZZ_CHECK(item.level >= 0);
      for (const PageRange& r : item.page) FUZZ_CHECK(r.begin && r.end);
      if (item.level <= 2) continue;
      std::string line = "索引项“" + std::string(item.text) + "”层次数过深，忽略此项\n";
      size_t at = rest.find(line);
      FUZZ_CHECK(at != std::string_view::npos);
      rest.remove_prefix(at + line.size());
    }
  }
  FUZZ_CHECK(items == entries);

  ConverterPair pair;
  FUZZ_CHECK(FindEncoding(encoding, &pair));
  std::string written;
  pair.decoder->Decode(ReadFile(files.ind), true, &written);
  std::string_view text = written;
  FUZZ_CHECK(text.starts_with(output_style.preamble));
  FUZZ_CHECK(text.ends_with(output_style.postamble));
  // GBK and Big5 lack characters, which the writer may replace.
  if (pair.decoder->PassesThrough() || std::string_view(encoding) == "utf-16" ||
      std::string_view(encoding) == "gb18030") {
    for (const IndexGroup& g : output.groups)
      for (const IndexItem& item : g.items)
        if (item.level <= 2) FUZZ_CHECK(text.find(item.text) != std::string_view::npos);
  }
  return 0;
}
