// Helpers the tests share: temporary folders and whole files.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace hanzisorter::testing_util {

// The whole contents of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A fresh empty directory, removed with its contents when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `data` to the file `name` (its folders made as needed) with
  // permissions `mode`; returns the file's path.
  std::string Write(const std::string& name, const std::string& data, mode_t mode = 0644) const;
  std::string Read(const std::string& name) const { return ReadFile(File(name)); }
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace hanzisorter::testing_util
