// The reading loop of the input stage: every raw index file of a run (or
// standard input) decoded, scanned entry by entry (scanner.h) and merged
// into the input index (input_set.h), with the log lines of each file.
#include "input.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "arena.h"
#include "encoding.h"
#include "encodingcheck.h"
#include "log.h"
#include "numberedreader.h"
#include "options.h"
#include "platform/platform.h"
#include "style.h"

namespace hanzisorter {

namespace {

// Entries wait here for a few scans before they are merged, so that the
// memory each merge reads is fetched meanwhile: first the hash-table tags
// and slots, half-way the levels of a stored entry that the slot points to.
class MergeQueue {
 public:
  explicit MergeQueue(InputSet& inset) : inset_(inset) {}

  // Where the next entry is to be read.
  ScannedEntry& Next() { return ring_[added_ % kSize].entry; }
  // Queues the entry read into Next().
  void Add() {
    Slot& slot = ring_[added_ % kSize];
    inset_.HashAndPrefetch(slot.entry, &slot.hashes);
    ++added_;
    if (added_ > kSize / 2) inset_.PrefetchStored(ring_[(added_ - 1 - kSize / 2) % kSize].hashes);
    if (added_ - merged_ == kSize) MergeOldest();
  }
  void Flush() {
    while (merged_ < added_) MergeOldest();
  }

 private:
  static constexpr size_t kSize = 16;
  struct Slot {
    ScannedEntry entry;
    EntryHashes hashes;
  };

  void MergeOldest() {
    Slot& slot = ring_[merged_++ % kSize];
    inset_.Merge(slot.entry, slot.hashes);
  }

  InputSet& inset_;
  std::array<Slot, kSize> ring_;
  size_t added_ = 0;
  size_t merged_ = 0;
};

}  // namespace

bool readIdxFile(InputSet& inset, ByteReader& idxfile, std::string_view name,
                 const InputOptions& option, const InputStyle& style) {
  log::Printf("读取输入文件 %s ……\n", {name});
  std::optional<DecodingReader> decoded;
  ByteReader* src = &idxfile;
  bool utf8 = !option.decoder || option.decoder->PassesThrough();
  uint64_t invalid = option.decoder ? option.decoder->Invalid() : 0;
  if (option.decoder) {
    option.decoder->Reset();  // one decoder serves every file
    src = &decoded.emplace(idxfile, *option.decoder);
  }
  NumberdReader idxreader = NewNumberdReader(*src);
  // A byte-order mark is a signature that some editors put first, not text.
  if (utf8) idxreader.SkipPrefix(kUtf8Bom);
  MergeQueue queue(inset);
  int64_t accepted = 0;
  int64_t rejected = 0;
  // The style's tables, made once for the file: the style does not change
  // while it is read, and one copy of them stays in the cache.
  const EntryScanner scanner(option, style);
  for (;;) {
    ScannedEntry& next = queue.Next();
    const Error* err = scanner.Scan(idxreader, &next);
    if (err == EndOfData) break;
    if (err == ScanSyntaxError) {
      log::Printf("%s:%d: %s\n", {name, next.line, err});
      ++rejected;
      const Error* skip = SkipDamagedEntry(idxreader, next);
      if (skip == EndOfData) break;
      if (skip) log::Fatal(skip->message);
      continue;
    }
    if (err) log::Fatal(err->message);
    queue.Add();
    ++accepted;
  }
  queue.Flush();
  log::Printf("接受 %d 项，拒绝 %d 项。\n", {accepted, rejected});
  return utf8 ? idxreader.SawInvalid() : option.decoder->Invalid() != invalid;
}

namespace {

// A missing file without an extension is looked for with ".idx".
std::string IdxName(const std::string& name) {
  if (!platform::Stat(name) && errno == ENOENT && !HasExt(name)) return name + ".idx";
  return name;
}

}  // namespace

std::string InputFileName(const std::string& name) { return IdxName(name); }

InputIndex NewInputIndex(const InputOptions& option, const InputStyle& style, Arena& arena) {
  InputSet inset(arena);
  std::string_view encoding = option.decoder ? option.decoder->Name() : "utf-8";
  if (option.stdin_) {
    FdReader in(STDIN_FILENO, "/dev/stdin");
    // Bytes that are not in the encoding are looked at again: where they
    // are in a file, there; from a pipe, in a copy kept while reading.
    RawSource raw{STDIN_FILENO, ::lseek(STDIN_FILENO, 0, SEEK_CUR)};
    std::optional<CopyingReader> copying;
    ByteReader* src = &in;
    if (raw.offset < 0) {
      src = &copying.emplace(in);
      raw = {-1, 0, &copying->copy};
    }
    if (readIdxFile(inset, *src, "/dev/stdin", option, style))
      ReportInvalidBytes(raw, "/dev/stdin", encoding, "-enc");
    return inset.Take();
  }
  for (const std::string& name : option.input) {
    std::string idxname = IdxName(name);
    int fd = platform::OpenRead(idxname);
    if (fd < 0) log::Fatal(SystemErrorText("open", idxname, errno));
    platform::FileStatus st;
    if (platform::StatDescriptor(fd, &st) && st.regular) inset.Expect(static_cast<size_t>(st.size));
    FdReader file(fd, idxname);
    if (readIdxFile(inset, file, idxname, option, style)) ReportInvalidBytes({fd, 0}, idxname, encoding, "-enc");
    ::close(fd);
  }
  return inset.Take();
}

}  // namespace hanzisorter
