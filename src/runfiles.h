// The files of one run, checked before any of them is created or emptied:
// a file that the run writes (the index, the log, the CPU profile) must be
// no other file of the run, or writing it would destroy that file.
#pragma once

#include <string>
#include <vector>

namespace hanzisorter {

struct Options;

struct RunFile {
  const char* role;  // what the file is to the run, as the message names it
  std::string name;
  bool written;
};

// The files of the run in the order the message prefers: those written,
// then the index files, the style file and the dictionary that are read.
// Input names are the files they stand for (".idx" added as reading adds
// it), the style file the one the style reader will open.
std::vector<RunFile> RunFiles(const Options& options, const std::string& style_file);

// The message for the first two files that are one file while one of them
// is written, or empty. Files are the same by device and inode where they
// exist, else by their folder and name; terminals, pipes and devices are
// never the same as anything.
std::string FindClobber(const std::vector<RunFile>& files);

}  // namespace hanzisorter
