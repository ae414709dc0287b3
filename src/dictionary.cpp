#include "dictionary.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "cjk/cjk.h"
#include "cjk/words_data.h"
#include "cjk/zhuyin.h"
#include "encoding.h"
#include "encodingcheck.h"
#include "log.h"
#include "options.h"
#include "platform/platform.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// The tables' form: lower-case ASCII letters, v standing for ü, then the
// tone digit.
bool IsReading(std::string_view r) {
  // The size test comes first because back() needs a non-empty string; it also demands at least
  // one letter before the tone.
  if (r.size() < 2 || r.back() < '1' || r.back() > '5') return false;
  for (char c : r.substr(0, r.size() - 1))
    if (c < 'a' || c > 'z') return false;
  return true;
}

// A word's reading that is the table's changes nothing, unless a collation
// reads the character otherwise without the word: the zhuyin collation
// reads it as Taiwan does.
bool AsTable(rune r, std::string_view reading) {
  return reading == CJK::Readings(r) && CJK::TaiwanReadings(r).empty();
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

// Callers index with the bits from 40 up, since the high bits of the product depend on more of the
// key than the low ones.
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
    // Append before looking at err, so that bytes delivered along with an end or an error are
    // kept.
    out->append(buf, got);
    if (err == EndOfData) return nullptr;
    if (err) return err;
  }
}

}  // namespace

// The edge table's size must be a power of two, because size - 1 serves as the probe mask.
// word_at_ starts with the root's entry, and readings_ with a filler that keeps id 0 free.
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

void ReadingDictionary::Grow(size_t size) {
  std::vector<Edge> old(size);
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
  if (2 * (edge_count_ + 1) > edges_.size()) Grow(edges_.size() * 2);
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
  if (auto it = reading_ids_.find(reading); it != reading_ids_.end()) return it->second;
  auto id = static_cast<uint32_t>(readings_.size());
  readings_.emplace_back(reading);
  reading_ids_.emplace(std::string(reading), id);
  return id;
}

void ReadingDictionary::Reserve(size_t edges) {
  size_t size = edges_.size();
  while (2 * (edge_count_ + edges) > size) size *= 2;
  if (size > edges_.size()) Grow(size);
}

bool ReadingDictionary::AddLine(const std::vector<std::string_view>& fields, std::string_view name,
                                int64_t number, uint32_t root) {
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

  if (root == 0) starts_[word[0] >> 6] |= uint64_t{1} << (word[0] & 63);
  uint32_t node = root;
  for (char32_t c : word) node = AddChild(node, static_cast<rune>(c));
  if (word_at_[node] == 0 && root == 0) ++words_;
  word_at_[node] = static_cast<uint32_t>(ids_.size() + 1);
  for (size_t i = 0; i < word.size(); ++i) {
    ids_.push_back(AsTable(static_cast<rune>(word[i]), fields[i + 1]) ? 0 : ReadingId(fields[i + 1]));
  }
  return true;
}

size_t ReadingDictionary::AddText(std::string_view text, std::string_view name, uint32_t root) {
  // A word takes a character and its reading about eight bytes: room for
  // them up front spares the growing of the table.
  Reserve(text.size() / 8);
  size_t taken = 0;
  int64_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::vector<std::string_view> fields = Fields(line.substr(0, line.find('%')));
    if (!fields.empty()) taken += AddLine(fields, name, number, root);
  }
  return taken;
}

size_t ReadingDictionary::Add(std::string_view text, std::string_view name) { return AddText(text, name, 0); }

uint32_t ReadingDictionary::SurnameRoot() {
  if (surname_root_ == 0) {
    surname_root_ = static_cast<uint32_t>(word_at_.size());
    word_at_.push_back(0);
  }
  return surname_root_;
}

size_t ReadingDictionary::AddSurnames(std::string_view text, std::string_view name) {
  return AddText(text, name, SurnameRoot());
}

size_t ReadingDictionary::AddGenerated(std::string_view text, uint32_t root) {
  Reserve(text.size() / 8);
  size_t taken = 0;
  std::vector<rune> word;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    word.clear();
    while (p < end && *p != ' ') {
      DecodedRune d = DecodeRune(std::string_view(p, static_cast<size_t>(end - p)));
      word.push_back(d.r);
      p += d.size;
    }
    if (word.empty()) break;
    if (root == 0) starts_[static_cast<uint32_t>(word[0]) >> 6] |= uint64_t{1} << (word[0] & 63);
    uint32_t node = root;
    for (rune r : word) node = AddChild(node, r);
    if (word_at_[node] == 0 && root == 0) ++words_;
    word_at_[node] = static_cast<uint32_t>(ids_.size() + 1);
    for (rune r : word) {
      const char* q = ++p;
      while (q < end && *q != ' ' && *q != '\n') ++q;
      std::string_view reading(p, static_cast<size_t>(q - p));
      p = q;
      ids_.push_back(AsTable(r, reading) ? 0 : ReadingId(reading));
    }
    ++p;  // the newline
    ++taken;
  }
  return taken;
}

size_t ReadingDictionary::AddBuiltin() { return AddGenerated(CJK::BuiltinWords(), 0); }

size_t ReadingDictionary::AddBuiltinSurnames() { return AddGenerated(CJK::BuiltinSurnames(), SurnameRoot()); }

void ReadingDictionary::Give(uint32_t word, size_t at, size_t len, std::vector<uint32_t>* ids, bool* any) const {
  const uint32_t* read = ids_.data() + word - 1;
  for (size_t i = 0; i < len; ++i) {
    (*ids)[at + i] = read[i];
    *any = *any || read[i] != 0;
  }
}

size_t ReadingDictionary::ReadSurname(std::span<const rune> s, std::vector<uint32_t>* ids, bool* any) const {
  uint32_t one = Child(surname_root_, s[0]);
  if (one == 0) return 0;
  if (s.size() >= 2) {
    uint32_t two = Child(one, s[1]);
    if (two && word_at_[two]) {
      Give(word_at_[two], 0, 2, ids, any);
      return 2;
    }
  }
  if (word_at_[one] == 0) return 0;
  Give(word_at_[one], 0, 1, ids, any);
  return 1;
}

namespace {

// One position of the segmentation: the best cover of the rest of the
// string from there, as the number of pieces and the first piece.
struct Step {
  uint32_t cost;     // pieces
  uint32_t len;      // characters of the first piece
  uint32_t word;     // its word (ids_ offset + 1), 0 for a lone character
  bool doubled;      // AABB read through the word AB
};

}  // namespace

bool ReadingDictionary::Read(std::span<const rune> s, std::vector<uint32_t>* ids, bool name) const {
  ids->assign(s.size(), 0);
  bool any = false;
  size_t from = name && surname_root_ && !s.empty() ? ReadSurname(s, ids, &any) : 0;
  // Before the first character that starts a word every character is a
  // piece of its own; most strings have none at all.
  while (from < s.size() && !Starts(s[from])) ++from;
  if (from == s.size()) return any;

  const size_t n = s.size();
  Step small[64];
  std::unique_ptr<Step[]> big;
  Step* base = n - from < 64 ? small : (big = std::make_unique<Step[]>(n - from + 1)).get();
  auto steps = [base, from](size_t i) -> Step& { return base[i - from]; };
  steps(n) = {0, 0, 0, false};
  for (size_t i = n; i-- > from;) {
    Step best{steps(i + 1).cost + 1, 1, 0, false};
    if (Starts(s[i])) {
      bool four = false;
      uint32_t node = 0;
      for (size_t q = i; q < n; ++q) {
        node = Child(node, s[q]);
        if (node == 0) break;
        if (uint32_t w = word_at_[node]) {
          auto len = static_cast<uint32_t>(q - i + 1);
          uint32_t cost = steps(q + 1).cost + 1;
          if (cost < best.cost || (cost == best.cost && len >= best.len)) best = {cost, len, w, false};
          four = four || len == 4;
        }
      }
      // AABB whose AB is a word and which is no word itself.
      if (!four && i + 4 <= n && s[i] == s[i + 1] && s[i + 2] == s[i + 3] && s[i] != s[i + 2]) {
        uint32_t ab = Child(Child(0, s[i + 1]), s[i + 2]);
        uint32_t w = ab ? word_at_[ab] : 0;
        uint32_t cost = steps(i + 4).cost + 1;
        if (w && (cost < best.cost || (cost == best.cost && 4 >= best.len))) best = {cost, 4, w, true};
      }
    }
    steps(i) = best;
  }
  for (size_t p = from; p < n; p += steps(p).len) {
    const Step& st = steps(p);
    if (st.word == 0) continue;
    if (!st.doubled) {
      Give(st.word, p, st.len, ids, &any);
      continue;
    }
    Give(st.word, p, 1, ids, &any);
    Give(st.word, p + 1, 2, ids, &any);
    (*ids)[p + 3] = (*ids)[p + 2];
  }
  return any;
}

std::string_view ReadingDictionary::FirstReading(std::string_view s) const {
  if (s.empty()) return {};
  // Only a word or a surname that starts the string can read its first
  // character.
  if (surname_root_ == 0 && !Starts(DecodeRune(s).r)) return {};
  std::vector<rune> chars;
  for (std::string_view rest = s; !rest.empty();) {
    DecodedRune d = DecodeRune(rest);
    chars.push_back(d.r);
    rest.remove_prefix(d.size);
  }
  std::vector<uint32_t> ids;
  Read(chars, &ids);
  return ids[0] ? Reading(ids[0]) : std::string_view();
}

std::shared_ptr<const ReadingDictionary> NewReadingDictionary(const Options& options) {
  if (!options.words && !options.names && options.dictionary.empty()) return nullptr;
  auto dict = std::make_shared<ReadingDictionary>();
  if (options.words || options.names) dict->AddBuiltin();
  if (options.names) dict->AddBuiltinSurnames();
  if (options.dictionary.empty()) return dict;

  const std::string& name = options.dictionary;
  log::Printf("正在读取词典文件 %s……", {name});
  int fd = platform::OpenRead(name);
  if (fd < 0) log::Fatal(SystemErrorText("open", name, errno));
  FdReader file(fd, name);
  std::string text;
  const Error* err;
  Decoder* decoder = options.style.style_decoder.get();
  uint64_t invalid = decoder ? decoder->Invalid() : 0;
  if (decoder) {
    decoder->Reset();
    DecodingReader decoded(file, *decoder);
    err = ReadAll(decoded, &text);
  } else {
    err = ReadAll(file, &text);
  }
  if (err) log::Fatal(err->message);
  bool utf8 = !decoder || decoder->PassesThrough();
  if (utf8 && text.starts_with(kUtf8Bom)) text.erase(0, kUtf8Bom.size());
  if (utf8 ? !ValidUtf8(text) : decoder->Invalid() != invalid)
    ReportInvalidBytes({fd, 0}, name, decoder ? decoder->Name() : "utf-8", "-senc");
  ::close(fd);
  dict->Add(text, name);
  return dict;
}

}  // namespace hanzisorter
