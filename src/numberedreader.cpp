/*
 * Handles what the inline calls leave over: characters near the buffer's end, putting back,
 * skipping and looking ahead. Fill alone reads the source and records its error in err_; the
 * callers then stop filling and use up the buffered bytes before returning it.
 */
#include "numberedreader.h"

#include <cstring>

#include "utf8.h"

namespace hanzisorter {

namespace {

const Error invalid_unread{"UnreadRune 前没有读出字符"};
const Error no_progress{"读取没有进展"};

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
    // Bytes that arrive together with an error are counted first, so they are still read before it
    // is reported.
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
  while (err_ == nullptr && (pos_ == end_ || !FullRune({buf_ + pos_, end_ - pos_}))) Fill();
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
    if (!invalid_) invalid_ = HasInvalidUtf8({buf_ + pos_, stop - pos_}, !hit && !err_, &keep);
    pos_ = stop - keep;
    if (hit) return nullptr;
    if (err_) return err_;
    Fill();
  }
}

// A full buffer also ends the loop, so at most kBufferSize bytes come back. The view points into
// the buffer and holds only until the next Fill.
std::string_view RuneReader::Peek(size_t n) {
  last_size_ = -1;
  while (end_ - pos_ < n && err_ == nullptr && (pos_ > 0 || end_ < kBufferSize)) Fill();
  return Buffered();
}

void RuneReader::SkipPrefix(std::string_view prefix) {
  if (Peek(prefix.size()).substr(0, prefix.size()) == prefix) pos_ += prefix.size();
}

// The reader goes first: when it refuses, the line number must stay as it is.
const Error* NumberdReader::UnreadRune() {
  if (const Error* err = reader.UnreadRune()) return err;
  if (lastRune == '\n') --line;
  lastRune = -1;
  return nullptr;
}

const Error* NumberdReader::SkipLine() {
  // Counted even when the data ends first. The current line's feed must not have been read yet, or
  // the following line would be discarded instead.
  ++line;
  lastRune = -1;
  return reader.DiscardThrough('\n');
}

}  // namespace hanzisorter
