#include "encodingcheck.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "log.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

constexpr std::string_view kEncodingNames[] = {"utf-8", "utf-16", "gb18030", "gbk", "big5"};

// Whether a line decodes without undecodable bytes, each line on its own:
// no character of these encodings holds a line feed, so this is what
// reading the whole file finds.
class LineCheck {
 public:
  explicit LineCheck(std::string_view encoding) : utf8_(encoding == "utf-8") {
    if (!utf8_) FindEncoding(encoding, &pair_);
  }
  bool Clean(std::string_view line) {
    if (utf8_) return ValidUtf8(line);
    Decoder& d = *pair_.decoder;
    uint64_t before = d.Invalid();
    d.Reset();
    out_.clear();
    d.Decode(line, true, &out_);
    return d.Invalid() == before;
  }

 private:
  bool utf8_;
  ConverterPair pair_;
  std::string out_;
};

class ViewReader : public ByteReader {
 public:
  explicit ViewReader(std::string_view data) : data_(data) {}
  const Error* Read(char* buf, size_t n, size_t* got) override {
    *got = std::min(n, data_.size());
    if (*got == 0) return EndOfData;
    std::memcpy(buf, data_.data(), *got);
    data_.remove_prefix(*got);
    return nullptr;
  }

 private:
  std::string_view data_;
};

// Calls `use` with a reader of the file's bytes from their start; false
// when they cannot be read again.
template <typename F>
bool ReadAgain(const RawSource& raw, std::string_view name, F use) {
  if (raw.copy) {
    ViewReader reader(*raw.copy);
    use(reader);
    return true;
  }
  if (raw.fd < 0 || ::lseek(raw.fd, raw.offset, SEEK_SET) != raw.offset) return false;
  FdReader reader(raw.fd, std::string(name));
  use(reader);
  return true;
}

// Text in UTF-16 little-endian shows a zero in every other byte where it
// is ASCII, as index files mostly are; almost any bytes decode as UTF-16,
// so without that it is not suggested.
bool LooksLikeUtf16(ByteReader& raw) {
  char buf[4096];
  size_t have = 0;
  while (have < sizeof buf) {
    size_t got = 0;
    const Error* err = raw.Read(buf + have, sizeof buf - have, &got);
    have += got;
    if (err) break;
  }
  size_t units = have / 2, ascii = 0;
  for (size_t i = 0; i + 1 < have; i += 2)
    ascii += buf[i + 1] == 0 && buf[i] > 0 && static_cast<unsigned char>(buf[i]) < 0x80;
  return units > 0 && 2 * ascii >= units;
}

// "a", "a 或 b", "a、b 或 c".
std::string Alternatives(const std::vector<std::string_view>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) s += i + 1 == names.size() ? " 或 " : "、";
    s += names[i];
  }
  return s;
}

}  // namespace

InvalidLines FindInvalidLines(ByteReader& raw, std::string_view encoding, bool first_only) {
  LineCheck check(encoding);
  bool wide = encoding == "utf-16";  // a line feed is the unit 0A 00
  InvalidLines found;
  int64_t line = 1;
  std::string pending;  // from the start of the line being read
  size_t scan = 0;      // where the search for its end goes on
  char buf[65536];
  // Checks a line; false when the search is over.
  auto finish = [&](std::string_view text) {
    if (!check.Clean(text)) {
      if (found.first == 0) found.first = line;
      ++found.count;
      if (first_only) return false;
    }
    ++line;
    return true;
  };
  for (;;) {
    size_t got = 0;
    const Error* err = raw.Read(buf, sizeof buf, &got);
    pending.append(buf, got);
    size_t start = 0;
    for (;;) {
      size_t end = std::string::npos;
      if (!wide) {
        end = pending.find('\n', scan);
      } else {
        for (size_t i = scan; i + 1 < pending.size(); i += 2)
          if (pending[i] == '\n' && pending[i + 1] == 0) {
            end = i + 1;
            break;
          }
      }
      if (end == std::string::npos) {
        // A UTF-16 line goes on from its last whole unit.
        scan = wide ? start + (pending.size() - start) / 2 * 2 : pending.size();
        break;
      }
      if (!finish(std::string_view(pending).substr(start, end + 1 - start))) return found;
      start = scan = end + 1;
    }
    pending.erase(0, start);
    scan -= start;
    if (err) break;
  }
  if (!pending.empty()) finish(pending);
  return found;
}

void SkipBom(int fd) {
  char b[3];
  if (::pread(fd, b, sizeof b, 0) == 3 && std::string_view(b, 3) == kUtf8Bom) ::lseek(fd, 3, SEEK_SET);
}

void ReportInvalidBytes(const RawSource& raw, std::string_view name, std::string_view encoding,
                        std::string_view option) {
  InvalidLines found;
  if (!ReadAgain(raw, name, [&](ByteReader& r) { found = FindInvalidLines(r, encoding); }) || found.count == 0)
    return;
  std::vector<std::string_view> clean;
  for (std::string_view other : kEncodingNames) {
    if (other == encoding) continue;
    bool fits = false;
    ReadAgain(raw, name, [&](ByteReader& r) { fits = FindInvalidLines(r, other, true).count == 0; });
    if (fits && other == "utf-16") ReadAgain(raw, name, [&](ByteReader& r) { fits = LooksLikeUtf16(r); });
    if (fits) clean.push_back(other);
  }
  if (clean.empty()) {
    log::Printf("%s:%d: 有 %d 行含有 %s 编码中无效的字节，已读作 U+FFFD\n", {name, found.first, found.count, encoding});
  } else {
    log::Printf("%s:%d: 有 %d 行含有 %s 编码中无效的字节，已读作 U+FFFD；可能是 %s 编码，请用 %s 指定\n",
                {name, found.first, found.count, encoding, Alternatives(clean), option});
  }
}

}  // namespace hanzisorter
