#include "runfiles.h"

#include <cerrno>

#include "input.h"
#include "log.h"
#include "options.h"
#include "platform/platform.h"

namespace hanzisorter {

namespace {

// What tells one file from another: device and inode of a regular file
// that exists, else the folder's device and inode and the file's name in
// it. `compared` is false for what is not a regular file and cannot be
// clobbered by being written.
struct Identity {
  bool compared = false;
  platform::FileId id;
  std::string name;  // within the folder, for a file not there yet

  bool operator==(const Identity& o) const { return compared && o.compared && id == o.id && name == o.name; }
};

Identity IdentityOf(const std::string& name) {
  platform::FileStatus st;
  platform::FileId id;
  if (platform::Stat(name, &st)) {
    if (!st.regular || !platform::Identify(name, &id)) return {};
    return {true, id, ""};
  }
  if (errno != ENOENT) return {};  // the stage that opens it reports why
  // A file to be made: by its folder, as the system finds it, and its
  // name there; by its cleaned name when the folder is not there (and the
  // file cannot be made).
  size_t slash = name.find_last_of(platform::kSeparators);
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (platform::Identify(folder, &id)) return {true, id, "/" + base};
  return {true, {}, CleanPath(name)};
}

}  // namespace

std::vector<RunFile> RunFiles(const Options& options, const std::string& style_file) {
  std::vector<RunFile> files;
  auto add = [&files](const char* role, const std::string& name, bool written) {
    if (!name.empty()) files.push_back({role, name, written});
  };
  add("输出文件", options.output.output, true);
  add("日志文件", options.log, true);
  add("性能调试文件", options.cpuprofile, true);
  if (options.input.stdin_) add("输入文件", "/dev/stdin", false);
  for (const std::string& name : options.input.input) add("输入文件", InputFileName(name), false);
  add("格式文件", style_file, false);
  add("词典文件", options.dictionary, false);
  return files;
}

std::string FindClobber(const std::vector<RunFile>& files) {
  std::vector<Identity> ids;
  ids.reserve(files.size());
  for (const RunFile& f : files) ids.push_back(IdentityOf(f.name));
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = i + 1; j < files.size(); ++j) {
      if (!files[i].written && !files[j].written) continue;
      if (!(ids[i] == ids[j])) continue;
      return Sprintf("%s“%s”与%s“%s”是同一个文件：写入一个会毁掉另一个，因此没有改动任何文件\n",
                     {files[i].role, files[i].name, files[j].role, files[j].name});
    }
  }
  return "";
}

}  // namespace hanzisorter
