#include "dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "cjk/cjk.h"
#include "cjk/words_data.h"
#include "encoding.h"
#include "log.h"
#include "options.h"
#include "platform/platform.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// The tables' form: lower-case ASCII letters, v standing for ü, then the
// tone digit.
bool IsReading(std::string_view r) {
  if (r.size() < 2 || r.back() < '1' || r.back() > '5') return false;
  for (char c : r.substr(0, r.size() - 1))
    if (c < 'a' || c > 'z') return false;
  return true;
}

// The fields of a line, split at white space.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < line.size();) {
    DecodedRune d = DecodeRune(line.substr(i));
    if (IsSpace(d.r)) {
      if (start != std::string_view::npos) fields.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.size;
  }
  if (start != std::string_view::npos) fields.push_back(line.substr(start));
  return fields;
}

uint64_t Hash(uint64_t key) { return key * 0x9E3779B97F4A7C15ULL; }

}  // namespace

// Bits 40 and up of the hash, and more of the bits below them once the
// table has more than 2^24 slots: a fixed shift would leave the slots past
// its reach unused, and every probe running on into them. The trie's keys
// come in runs (one parent, many characters), which these bits spread
// better than the topmost ones alone.
size_t ReadingDictionary::Slot(uint64_t key, size_t mask) {
  int shift = std::min(40, std::countl_zero(static_cast<uint64_t>(mask)));
  return static_cast<size_t>(Hash(key) >> shift) & mask;
}

namespace {

// Reads the whole of a byte stream.
const Error* ReadAll(ByteReader& in, std::string* out) {
  char buf[65536];
  for (;;) {
    size_t got = 0;
    const Error* err = in.Read(buf, sizeof buf, &got);
    out->append(buf, got);
    if (err == EndOfData) return nullptr;
    if (err) return err;
  }
}

}  // namespace

ReadingDictionary::ReadingDictionary() : starts_(kCodePoints / 64), edges_(1024), word_at_(1), readings_(1) {}

uint32_t ReadingDictionary::Child(uint32_t node, rune r) const {
  uint64_t key = EdgeKey(node, r);
  size_t mask = edges_.size() - 1;
  for (size_t i = Slot(key, mask);; i = (i + 1) & mask) {
    const Edge& e = edges_[i];
    if (e.key == key) return e.child;
    if (e.key == 0) return 0;
  }
}

void ReadingDictionary::Grow() {
  std::vector<Edge> old(edges_.size() * 2);
  old.swap(edges_);
  size_t mask = edges_.size() - 1;
  for (const Edge& e : old) {
    if (e.key == 0) continue;
    size_t i = Slot(e.key, mask);
    while (edges_[i].key != 0) i = (i + 1) & mask;
    edges_[i] = e;
  }
}

uint32_t ReadingDictionary::AddChild(uint32_t node, rune r) {
  if (uint32_t child = Child(node, r)) return child;
  if (2 * (edge_count_ + 1) > edges_.size()) Grow();
  uint64_t key = EdgeKey(node, r);
  size_t mask = edges_.size() - 1;
  size_t i = Slot(key, mask);
  while (edges_[i].key != 0) i = (i + 1) & mask;
  uint32_t child = static_cast<uint32_t>(word_at_.size());
  edges_[i] = {key, child};
  ++edge_count_;
  word_at_.push_back(0);
  return child;
}

uint32_t ReadingDictionary::ReadingId(std::string_view reading) {
  auto [it, added] = reading_ids_.try_emplace(std::string(reading), static_cast<uint32_t>(readings_.size()));
  if (added) readings_.emplace_back(reading);
  return it->second;
}

bool ReadingDictionary::AddLine(const std::vector<std::string_view>& fields, std::string_view name,
                                int64_t number) {
  auto malformed = [&](const std::string& reason) {
    log::Printf("%s:%d: 词典格式错误：%s", {name, number, reason});
    return false;
  };
  std::u32string word = DecodeAll(fields[0]);
  if (word.size() != fields.size() - 1) return malformed("读音个数与字数不符");
  // Characters without a table reading keep having none: the dictionary
  // changes readings, it does not make characters into letters.
  for (char32_t c : word)
    if (CJK::Readings(static_cast<rune>(c)).empty()) return malformed(Sprintf("字符 %c 没有读音", {c}));
  for (size_t i = 1; i < fields.size(); ++i)
    if (!IsReading(fields[i])) return malformed(Sprintf("读音 %s 应为小写拼音加声调数字 1 到 5", {fields[i]}));

  starts_[word[0] >> 6] |= uint64_t{1} << (word[0] & 63);
  uint32_t node = 0;
  for (char32_t c : word) node = AddChild(node, static_cast<rune>(c));
  if (word_at_[node] == 0) ++words_;
  word_at_[node] = static_cast<uint32_t>(ids_.size() + 1);
  for (size_t i = 0; i < word.size(); ++i) {
    bool as_table = fields[i + 1] == CJK::Readings(static_cast<rune>(word[i]));
    ids_.push_back(as_table ? 0 : ReadingId(fields[i + 1]));
  }
  return true;
}

size_t ReadingDictionary::Add(std::string_view text, std::string_view name) {
  size_t taken = 0;
  int64_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::vector<std::string_view> fields = Fields(line.substr(0, line.find('%')));
    if (!fields.empty()) taken += AddLine(fields, name, number);
  }
  return taken;
}

bool ReadingDictionary::Read(std::span<const rune> s, std::vector<uint32_t>* ids) const {
  ids->assign(s.size(), 0);
  bool any = false;
  for (size_t p = 0; p < s.size();) {
    if (!Starts(s[p])) {
      ++p;
      continue;
    }
    // The longest word that starts at p.
    uint32_t node = 0, word = 0;
    size_t len = 0;
    for (size_t q = p; q < s.size(); ++q) {
      node = Child(node, s[q]);
      if (node == 0) break;
      if (word_at_[node]) word = word_at_[node], len = q - p + 1;
    }
    if (len == 0) {
      ++p;
      continue;
    }
    const uint32_t* read = ids_.data() + word - 1;
    for (size_t i = 0; i < len; ++i) {
      (*ids)[p + i] = read[i];
      any = any || read[i] != 0;
    }
    p += len;
  }
  return any;
}

std::string_view ReadingDictionary::FirstReading(std::string_view s) const {
  uint32_t node = 0, word = 0;
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    node = Child(node, d.r);
    if (node == 0) break;
    if (word_at_[node]) word = word_at_[node];
    s.remove_prefix(d.size);
  }
  uint32_t id = word ? ids_[word - 1] : 0;
  return id ? Reading(id) : std::string_view();
}

std::shared_ptr<const ReadingDictionary> NewReadingDictionary(const Options& options) {
  if (!options.words && options.dictionary.empty()) return nullptr;
  auto dict = std::make_shared<ReadingDictionary>();
  if (options.words) dict->Add(CJK::BuiltinWords(), "内置词典");
  if (options.dictionary.empty()) return dict;

  const std::string& name = options.dictionary;
  log::Printf("正在读取词典文件 %s……", {name});
  int fd = platform::OpenRead(name);
  if (fd < 0) log::Fatal(SystemErrorText("open", name, errno));
  FdReader file(fd, name);
  std::string text;
  const Error* err;
  if (options.style.style_decoder) {
    options.style.style_decoder->Reset();
    DecodingReader decoded(file, *options.style.style_decoder);
    err = ReadAll(decoded, &text);
  } else {
    err = ReadAll(file, &text);
  }
  ::close(fd);
  if (err) log::Fatal(err->message);
  dict->Add(text, name);
  return dict;
}

}  // namespace hanzisorter
