#include "numberedreader.h"

#include <cstring>

#include "utf8.h"

namespace hanzisorter {

namespace {

const Error invalid_unread{"UnreadRune 前没有读出字符"};
const Error no_progress{"读取没有进展"};

// Whether the n buffered bytes at p begin with everything DecodeRune needs
// to decide: a complete sequence, or one already known to be invalid.
bool FullRune(const char* p, size_t n) {
  unsigned char c0 = static_cast<unsigned char>(p[0]);
  size_t need = 1;
  if (c0 >= 0xC2 && c0 <= 0xDF) need = 2;
  else if (c0 >= 0xE0 && c0 <= 0xEF) need = 3;
  else if (c0 >= 0xF0 && c0 <= 0xF4) need = 4;
  if (n >= need) return true;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return true;
  }
  return false;
}

// Whether bytes (cut anywhere: a character may go on after them, when
// `more` is set) hold a byte that is not UTF-8; *keep is the length of an
// unfinished character at the end, to be looked at with what follows.
bool HasInvalid(std::string_view s, bool more, size_t* keep) {
  *keep = 0;
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    if (more && !FullRune(s.data() + i, s.size() - i)) {
      *keep = s.size() - i;
      return false;
    }
    DecodedRune d = DecodeRune(s.substr(i));
    if (d.size == 1) return true;
    i += d.size;
  }
  return false;
}

}  // namespace

void RuneReader::Fill() {
  if (pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  // A source may return nothing without an error; give it a few chances.
  for (int tries = 0; tries < 100; ++tries) {
    size_t got = 0;
    const Error* err = src_.Read(buf_ + end_, kBufferSize - end_, &got);
    end_ += got;
    if (err) {
      err_ = err;
      return;
    }
    if (got > 0) return;
  }
  err_ = &no_progress;
}

const Error* RuneReader::ReadRuneSlow(rune* r, size_t* size) {
  while (err_ == nullptr && (pos_ == end_ || !FullRune(buf_ + pos_, end_ - pos_))) Fill();
  last_size_ = -1;
  if (pos_ == end_) return err_;
  DecodedRune d = DecodeRune(std::string_view(buf_ + pos_, end_ - pos_));
  invalid_ |= d.size == 1 && static_cast<unsigned char>(buf_[pos_]) >= 0x80;
  pos_ += d.size;
  last_size_ = static_cast<int>(d.size);
  *r = d.r;
  *size = d.size;
  return nullptr;
}

const Error* RuneReader::UnreadRune() {
  if (last_size_ < 0) return &invalid_unread;
  pos_ -= static_cast<size_t>(last_size_);
  last_size_ = -1;
  return nullptr;
}

const Error* RuneReader::DiscardThrough(char delim) {
  last_size_ = -1;
  for (;;) {
    const void* hit = std::memchr(buf_ + pos_, delim, end_ - pos_);
    size_t stop = hit ? static_cast<size_t>(static_cast<const char*>(hit) - buf_) + 1 : end_;
    // The discarded bytes are checked as the read ones are; a character
    // cut by the end of the buffer waits for the rest.
    size_t keep = 0;
    if (!invalid_) invalid_ = HasInvalid({buf_ + pos_, stop - pos_}, !hit && !err_, &keep);
    pos_ = stop - keep;
    if (hit) return nullptr;
    if (err_) return err_;
    Fill();
  }
}

std::string_view RuneReader::Peek(size_t n) {
  last_size_ = -1;
  while (end_ - pos_ < n && err_ == nullptr && (pos_ > 0 || end_ < kBufferSize)) Fill();
  return Buffered();
}

void RuneReader::SkipPrefix(std::string_view prefix) {
  if (Peek(prefix.size()).substr(0, prefix.size()) == prefix) pos_ += prefix.size();
}

const Error* NumberdReader::UnreadRune() {
  if (const Error* err = reader.UnreadRune()) return err;
  if (lastRune == '\n') --line;
  lastRune = -1;
  return nullptr;
}

const Error* NumberdReader::SkipLine() {
  ++line;
  lastRune = -1;
  return reader.DiscardThrough('\n');
}

}  // namespace hanzisorter
