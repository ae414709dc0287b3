// What differs between systems, on every system: names in UTF-8 that are
// not ASCII, in folders that are not either; the index replaced by rename
// over the old one; files told apart by their identity.
#include "platform/platform.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "run_program.h"

namespace hanzisorter {
namespace {

namespace fs = std::filesystem;
using testing_util::PathOf;
using testing_util::RunProgram;
using testing_util::TempDir;

const std::string kIndex = "\\begin{theindex}\n\n  \\item 数学, 1\n\n\\end{theindex}\n";

TEST(Platform, ChineseNamesAndFolders) {
  TempDir dir;
  dir.Write("用户/文档/论文.idx", "\\indexentry{数学}{1}\n");
  const std::string folder = dir.File("用户/文档");
  const std::string idx = folder + "/论文.idx";

  platform::FileStatus st;
  ASSERT_TRUE(platform::Stat(idx, &st));
  EXPECT_TRUE(st.regular);
  EXPECT_EQ(st.size, 23u);
  int fd = platform::OpenRead(idx);
  ASSERT_GE(fd, 0);
  char buf[64];
  EXPECT_EQ(::read(fd, buf, sizeof buf), 23);
  ::close(fd);
  EXPECT_FALSE(platform::Stat(folder + "/论文.ind"));
  EXPECT_EQ(errno, ENOENT);

  // The whole run by the names as written, from the folder and from above;
  // the derived names keep the folder.
  auto r = RunProgram({"论文"}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("用户/文档/论文.ind"), kIndex);
  EXPECT_NE(dir.Read("用户/文档/论文.ilg").find("读取输入文件 论文.idx ……\n"), std::string::npos);
  r = RunProgram({"-o", "用户/索引 一.ind", "用户/文档/论文.idx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("用户/索引 一.ind"), kIndex);
  EXPECT_NE(r.err.find("输出文件写入 用户/索引 一.ind\n日志文件写入 用户/文档/论文.ilg\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(PathOf(dir.File("用户/文档/论文.ilg"))));

#ifdef _WIN32
  // Windows names with backslashes: the "." of a folder is no extension.
  dir.Write("用户/文档.v2/论文.idx", "\\indexentry{数学}{1}\n");
  std::string windows_name = dir.File("用户/文档.v2/论文");  // such as C:\用户\文档.v2\论文
  for (char& c : windows_name)
    if (c == '/') c = '\\';
  r = RunProgram({windows_name}, "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("用户/文档.v2/论文.ind"), kIndex);
  EXPECT_NE(r.err.find("日志文件写入 " + windows_name + ".ilg\n"), std::string::npos) << r.err;
#endif
}

// The new index takes the place of the old, longer one, whole; nothing
// else is left in the folder. A name that is a folder is not replaced.
TEST(Platform, ReplacesAnExistingIndex) {
  TempDir dir;
  dir.Write("论文.idx", "\\indexentry{数学}{1}\n");
  dir.Write("论文.ind", std::string(100000, '%'));
  auto r = RunProgram({"-q", "论文.idx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.Read("论文.ind"), kIndex);
  int files = 0;
  for (const auto& e : fs::directory_iterator(PathOf(dir.path()))) files += e.is_regular_file();
  EXPECT_EQ(files, 3) << "论文.idx 论文.ind 论文.ilg";

  // Directly: over an existing file, and onto one that is not there.
  dir.Write("new", "new");
  dir.Write("old", "old and longer");
  EXPECT_TRUE(platform::Replace(dir.File("new"), dir.File("old")));
  EXPECT_EQ(dir.Read("old"), "new");
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_TRUE(platform::Replace(dir.File("old"), dir.File("目录外.ind")));
  EXPECT_EQ(dir.Read("目录外.ind"), "new");
  fs::create_directory(PathOf(dir.File("folder.ind")));
  dir.Write("other", "x");
  EXPECT_FALSE(platform::Replace(dir.File("other"), dir.File("folder.ind")));
  EXPECT_EQ(dir.Read("other"), "x");
}

TEST(Platform, TemporaryFilesAreNew) {
  TempDir dir;
  std::string a = dir.File("论文.ind.tmp-XXXXXX");
  std::string b = a;
  int fa = platform::CreateTemporary(&a);
  int fb = platform::CreateTemporary(&b);
  ASSERT_GE(fa, 0);
  ASSERT_GE(fb, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, a.size() - 6), dir.File("论文.ind.tmp-"));
  EXPECT_EQ(::write(fa, "abc", 3), 3);
  ::close(fa);
  ::close(fb);
  EXPECT_EQ(dir.Read(a.substr(dir.path().size() + 1)), "abc");
  platform::Remove(a);
  EXPECT_FALSE(platform::Stat(a));
}

TEST(Platform, IdentityOfFilesAndFolders) {
  TempDir dir;
  dir.Write("文档/a.idx", "x");
  dir.Write("文档/b.idx", "x");
  platform::FileId a, a2, b, folder, folder2;
  ASSERT_TRUE(platform::Identify(dir.File("文档/a.idx"), &a));
  ASSERT_TRUE(platform::Identify(dir.File("文档/./a.idx"), &a2));
  ASSERT_TRUE(platform::Identify(dir.File("文档/b.idx"), &b));
  ASSERT_TRUE(platform::Identify(dir.File("文档"), &folder));
  ASSERT_TRUE(platform::Identify(dir.File("文档/"), &folder2));
  EXPECT_EQ(a, a2);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a == folder);
  EXPECT_EQ(folder, folder2);
  EXPECT_FALSE(platform::Identify(dir.File("文档/c.idx"), &a));
}

}  // namespace
}  // namespace hanzisorter
