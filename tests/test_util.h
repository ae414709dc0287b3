// Helpers the tests share: temporary folders, whole files, and names as
// paths on every system.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace hanzisorter::testing_util {

// A UTF-8 name as a path, and back: on Windows paths hold UTF-16.
inline std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
inline std::string NameOf(const std::filesystem::path& path) {
  std::u8string s = path.generic_u8string();
  return std::string(s.begin(), s.end());
}

// The error of reading a folder as a file: on POSIX systems it opens and
// its reading fails, on Windows its opening.
#ifdef _WIN32
inline std::string FolderReadError(const std::string& name) { return "open " + name + ": Is a directory"; }
#else
inline std::string FolderReadError(const std::string& name) { return "read " + name + ": Is a directory"; }
#endif

// The whole contents of the file at `path` (a UTF-8 name, or a path);
// empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
inline std::string ReadFile(const std::string& name) { return ReadFile(PathOf(name)); }

// A fresh empty directory (named with "/" on every system), removed with
// its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `data` to the file `name` (its folders made as needed) with
  // permissions `mode` (owner, group, others); returns the file's path.
  std::string Write(const std::string& name, const std::string& data, unsigned mode = 0644) const;
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace hanzisorter::testing_util
