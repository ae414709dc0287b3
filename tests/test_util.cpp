#include "test_util.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace hanzisorter::testing_util {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TempDir::TempDir() {
#ifdef _WIN32
  // A death test runs the test again in a new process, which must find
  // the folders of the first under the same names: named by the build, the
  // test and their number in it. Forward slashes, as the tests join names
  // with them.
  static int made = 0;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "hanzisorter-" + std::to_string(std::hash<std::string>()(HANZISORTER_BINARY) % 1000000) + "-" +
                     (test ? std::string(test->test_suite_name()) + "." + test->name() : "none") + "-" +
                     std::to_string(++made);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  std::filesystem::path p = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  path_ = NameOf(p);
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "hanzisorter-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(PathOf(path_), ec);
}

std::string TempDir::Write(const std::string& name, const std::string& data, unsigned mode) const {
  std::string path = File(name);
  std::filesystem::create_directories(PathOf(path).parent_path());
  std::ofstream(PathOf(path), std::ios::binary) << data;
  std::filesystem::permissions(PathOf(path), static_cast<std::filesystem::perms>(mode & 0777));
  return path;
}

bool TempDir::Exists(const std::string& name) const { return std::filesystem::exists(PathOf(File(name))); }

}  // namespace hanzisorter::testing_util
