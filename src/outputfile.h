// The destination of the written index. A regular file is never written in
// place: the index goes to a new file beside it, which replaces the old one
// by a rename once it is complete, so that a run that fails or is killed at
// any point leaves the old index whole, and two runs at once leave one
// whole index. Anything else (a FIFO, a terminal, a device, standard
// output) is written in order as it is.
#pragma once

#include <string>

namespace hanzisorter {

class OutputFile {
 public:
  // Opens the destination of `name`; empty is standard output. When it
  // cannot be opened, fd() is negative and error() tells why.
  explicit OutputFile(const std::string& name);
  // A file not committed is removed again.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }
  // Closes the file and, for a regular file, puts it in place of the old
  // one. Returns the text of the failed step, or empty on success.
  std::string Commit();
  // Removes the new file, leaving the old one as it was.
  void Discard();

  // Where a regular file named `name` is written first: a name of the same
  // folder (after following symbolic links), or empty when `name` is
  // written in place. For tests.
  const std::string& temporary() const { return temp_; }

 private:
  std::string name_;    // as given, for error texts
  std::string target_;  // the file that the rename replaces
  std::string temp_;    // the new file, until it is committed
  int fd_ = -1;
  int error_ = 0;
  bool owned_ = false;  // whether fd_ is ours to close
};

}  // namespace hanzisorter
