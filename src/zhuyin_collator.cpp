/*
 * Orders and groups Chinese characters by the zhuyin spelling of a pinyin reading. RuneValue picks
 * the reading and ZhuyinSortKey turns it into bytes, which RuneCmpValues and RuneKey both use, so
 * the two rest on one order. ZhuyinGroup takes its group number from the first symbol of the same
 * spelling, and InitGroups names the groups by the same offset formula; the two must change
 * together.
 */
#include "zhuyin_collator.h"

#include "cjk/cjk.h"
#include "cjk/zhuyin.h"
#include "style.h"
#include "utf8.h"

namespace hanzisorter {

namespace {

// A symbol's byte in the sort key: all above the tones 1 to 5.
constexpr unsigned char kSymbolBase = 0x10;
// Leads the key of a syllable without zhuyin: above every symbol's byte.
constexpr unsigned char kUnspelt = 0xFF;

// Drops the final tone byte: zhong1 gives zhong.
std::string_view Syllable(std::string_view reading) { return reading.substr(0, reading.size() - 1); }

}  // namespace

std::string ZhuyinSortKey(std::string_view reading) {
  std::string key;
  if (reading.empty()) return key;
  std::string_view zhuyin = CJK::ZhuyinSpelling(Syllable(reading));
  char tone = reading.back();
  // The whole reading follows the 0xFF lead, so unspelt syllables still differ from one another.
  if (zhuyin.empty() || tone < '1' || tone > '5') {
    key.push_back(static_cast<char>(kUnspelt));
    key.append(reading);
    return key;
  }
  while (!zhuyin.empty()) {
    DecodedRune d = DecodeRune(zhuyin);
    // The symbols ㄅ to ㄫ map to 0x10 to 0x36, which leaves room for the tones below and kUnspelt
    // above.
    key.push_back(static_cast<char>(kSymbolBase + (d.r - ZHUYIN_FIRST)));
    zhuyin.remove_prefix(d.size);
  }
  // Stored as the number 1 to 5, the tone compares lower than a further symbol, which puts the
  // shorter syllable first.
  key.push_back(static_cast<char>(tone - '0'));
  return key;
}

int64_t ZhuyinGroup(std::string_view reading) {
  if (reading.empty()) return GROUP_SYMBOL;
  std::string_view zhuyin = CJK::ZhuyinSpelling(Syllable(reading));
  if (zhuyin.empty()) return ReadingGroup(reading);
  return GROUP_CHINESE + 1 + (DecodeRune(zhuyin).r - ZHUYIN_FIRST);
}

int64_t ZhuyinIndexCollator::Group(const IndexEntry& entry) const { return GroupWithReading(entry, {}); }

int64_t ZhuyinIndexCollator::GroupWithReading(const IndexEntry& entry, std::string_view first_reading) const {
  rune first;
  int64_t g = collate::LatinGroup(entry, &first);
  // A negative result means that the Latin rules do not place the entry, so the reading decides.
  if (g >= 0) return g;
  // Words give readings only to characters that have one in the table.
  return ZhuyinGroup(first_reading.empty() ? RuneValue(first) : first_reading);
}

std::vector<IndexGroup> ZhuyinIndexCollator::InitGroups(const OutputStyle& style) const {
  // Adds 0x312B - 0x3105 + 1 = 39 groups after the Latin ones.
  std::vector<IndexGroup> groups = collate::LatinGroups(style, ZHUYIN_LAST - ZHUYIN_FIRST + 1);
  for (rune s = ZHUYIN_FIRST; s <= ZHUYIN_LAST; ++s) groups[GROUP_CHINESE + 1 + (s - ZHUYIN_FIRST)].name = RuneString(s);
  return groups;
}

int64_t ZhuyinIndexCollator::RuneCmp(rune a, rune b) const { return RuneCmpValues(a, RuneValue(a), b, RuneValue(b)); }

std::string_view ZhuyinIndexCollator::RuneValue(rune r) const {
  std::string_view taiwan = CJK::TaiwanReadings(r);
  return taiwan.empty() ? CJK::Readings(r) : taiwan;
}

int64_t ZhuyinIndexCollator::RuneCmpValues(rune a, std::string_view va, rune b, std::string_view vb) const {
  return collate::CompareValueBytes(a, ZhuyinSortKey(va), b, ZhuyinSortKey(vb));
}

RuneOrderKey ZhuyinIndexCollator::RuneKey(rune r, std::string_view value) const {
  return collate::BytesKey(r, ZhuyinSortKey(value));
}

}  // namespace hanzisorter
