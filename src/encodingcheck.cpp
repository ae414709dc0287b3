#include "encodingcheck.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "log.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

constexpr std::string_view kEncodingNames[] = {"utf-8", "utf-16", "gb18030", "gbk", "big5"};

// Decodes bytes in pieces, as a file is read, and tells whether a piece
// held undecodable bytes. A line feed never belongs to a character of these
// encodings, so the state at a line's end (where the caller flushes) does
// not reach into the next line.
class StreamCheck {
 public:
  explicit StreamCheck(std::string_view encoding) : utf8_(encoding == "utf-8") {
    if (!utf8_) FindEncoding(encoding, &pair_);
  }
  // Whether the bytes, taken after the ones fed before, hold undecodable
  // ones; `flush` ends the text there.
  bool Invalid(std::string_view s, bool flush) {
    if (utf8_) return Utf8Invalid(s, flush);
    Decoder& d = *pair_.decoder;
    uint64_t before = d.Invalid();
    out_.clear();
    d.Decode(s, flush, &out_);
    return d.Invalid() != before;
  }

 private:
  // A character cut by the end of a piece waits in `carry_` for the rest.
  bool Utf8Invalid(std::string_view s, bool flush) {
    bool bad = false;
    if (!carry_.empty()) {
      // A lead byte and continuation bytes: the rest of the character, or
      // a byte that shows it broken.
      std::string head = carry_ + std::string(s.substr(0, 3));
      carry_.clear();
      if (!flush && !FullRune(head)) {
        carry_ = head;
        return false;
      }
      DecodedRune d = DecodeRune(head);
      if (d.size == 1) {
        bad = true;  // its continuation bytes alone are no better
      } else {
        s.remove_prefix(d.size - (head.size() - std::min<size_t>(s.size(), 3)));
      }
    }
    size_t keep = 0;
    bad |= HasInvalidUtf8(s, !flush, &keep);
    carry_.assign(s.substr(s.size() - keep));
    return bad;
  }

  bool utf8_;
  ConverterPair pair_;
  std::string out_;
  std::string carry_;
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
  StreamCheck check(encoding);
  InvalidLines found;
  char buf[65536];
  if (first_only) {  // no line is named: the whole text at once
    for (;;) {
      size_t got = 0;
      const Error* err = raw.Read(buf, sizeof buf, &got);
      if (check.Invalid({buf, got}, err != nullptr)) return {1, 1};
      if (err) return found;
    }
  }
  bool wide = encoding == "utf-16";  // a line feed is the unit 0A 00
  int64_t line = 1;
  bool line_bad = false;  // in the line being read
  bool by_line = false;
  bool odd = false;       // a UTF-16 unit begun at the end of the last piece
  char odd_byte = 0;
  auto end_line = [&] {
    if (line_bad && found.first == 0) found.first = line;
    found.count += line_bad;
    line_bad = false;
    ++line;
  };
  // The end of the first line in `s`, just after its line feed, or npos.
  auto line_end = [&](std::string_view s, size_t from) {
    if (!wide) {
      size_t at = s.find('\n', from);
      return at == std::string_view::npos ? at : at + 1;
    }
    for (size_t i = from; i + 1 < s.size(); i += 2)
      if (s[i] == '\n' && s[i + 1] == 0) return i + 2;
    return std::string_view::npos;
  };
  // Just after the last line feed in `s` from `from` on, or npos.
  auto last_end = [&](std::string_view s, size_t from) -> size_t {
    if (!wide) {
      size_t at = s.rfind('\n');
      return at == std::string_view::npos || at < from ? std::string_view::npos : at + 1;
    }
    for (size_t i = s.size() & ~size_t{1}; i >= from + 2; i -= 2)
      if (s[i - 2] == '\n' && s[i - 1] == 0) return i;
    return std::string_view::npos;
  };
  for (;;) {
    size_t got = 0;
    const Error* err = raw.Read(buf + 1, sizeof buf - 1, &got);
    std::string_view s(buf + 1, got);
    if (odd && got > 0) {  // the unit's first byte goes before the piece
      buf[0] = odd_byte;
      s = {buf, got + 1};
      odd = false;
    }
    if (wide && s.size() % 2 && !err) {
      odd_byte = s.back();
      odd = true;
      s.remove_suffix(1);
    }
    size_t at = 0;
    // The rest of the line begun in an earlier piece.
    {
      size_t end = line_end(s, 0);
      if (end != std::string_view::npos) {
        line_bad |= check.Invalid(s.substr(0, end), true);
        end_line();
        at = end;
      }
    }
    // Whole lines: looked at one by one only when some of them are bad.
    if (size_t stop = last_end(s, at); stop != std::string_view::npos) {
      // After a piece with bad lines the next is looked at line by line
      // at once: bad bytes mostly fill a file.
      if (by_line || check.Invalid(s.substr(at, stop - at), true)) {
        int64_t bad = found.count;
        while (at < stop) {
          size_t end = line_end(s, at);
          line_bad = check.Invalid(s.substr(at, end - at), true);
          end_line();
          at = end;
        }
        by_line = found.count != bad;
      } else {
        for (size_t k = at; (k = line_end(s, k)) != std::string_view::npos && k <= stop;) ++line;
        at = stop;
      }
    }
    line_bad |= check.Invalid(s.substr(at), err != nullptr);
    if (err) break;
  }
  if (odd) line_bad |= check.Invalid({&odd_byte, 1}, true);
  if (line_bad) end_line();
  return found;
}

void SkipBom(int fd) {
  // Only a file read from its start can be looked at and put back; a pipe
  // cannot seek and is left alone.
  if (::lseek(fd, 0, SEEK_CUR) != 0) return;
  char b[3];
  if (::read(fd, b, sizeof b) == 3 && std::string_view(b, 3) == kUtf8Bom) return;
  ::lseek(fd, 0, SEEK_SET);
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
