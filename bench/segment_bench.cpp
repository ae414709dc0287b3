// Segmentation through the built-in words: the time per character of
// ReadingDictionary::Read on keys of growing length, made of built-in words
// and random characters. Linear time shows as a flat time per character.
//
//   segment_bench [CHARS]   keys of 10 to 4,000 characters, CHARS characters
//                           of keys at each length (default 4,000,000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cjk/words_data.h"
#include "dictionary.h"
#include "utf8.h"

namespace hanzisorter {
namespace {

std::vector<std::u32string> Words() {
  std::vector<std::u32string> words;
  std::string_view text = CJK::BuiltinWords();
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    words.push_back(DecodeAll(line.substr(0, line.find(' '))));
    text.remove_prefix(nl + 1);
  }
  return words;
}

// A key of about n characters: words, now and then a random character or
// an AABB, so that pieces overlap as in real text.
std::vector<rune> Key(size_t n, const std::vector<std::u32string>& words, std::mt19937& rng) {
  std::vector<rune> key;
  while (key.size() < n) {
    const std::u32string& w = words[rng() % words.size()];
    if (rng() % 8 == 0) key.push_back(static_cast<rune>(0x4E00 + rng() % 3000));
    if (w.size() == 2 && rng() % 8 == 0) {
      for (char32_t c : {w[0], w[0], w[1], w[1]}) key.push_back(static_cast<rune>(c));
      continue;
    }
    for (char32_t c : w) key.push_back(static_cast<rune>(c));
  }
  key.resize(n);
  return key;
}

int Main(int argc, char** argv) {
  size_t chars = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 4000000;
  ReadingDictionary dict;
  dict.AddBuiltin();
  std::vector<std::u32string> words = Words();
  std::mt19937 rng(20240601);
  std::vector<uint32_t> ids;
  for (size_t len : {10, 100, 1000, 4000}) {
    std::vector<std::vector<rune>> keys;
    for (size_t total = 0; total < chars; total += len) keys.push_back(Key(len, words, rng));
    auto start = std::chrono::steady_clock::now();
    size_t read = 0;
    for (const auto& k : keys) read += dict.Read(k, &ids);
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("keys of %5zu characters: %7zu keys, %6.1f ns a character (%zu read otherwise)\n", len,
                keys.size(), ns / static_cast<double>(keys.size() * len), read);
  }
  return 0;
}

}  // namespace
}  // namespace hanzisorter

int main(int argc, char** argv) { return hanzisorter::Main(argc, argv); }
