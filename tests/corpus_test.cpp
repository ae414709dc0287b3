// Whole runs of the program. Each folder of tests/corpus is one case:
//   cmd              the arguments, one per line
//   stdin            standard input (optional; /dev/null otherwise)
//   expected.ind     the one .ind file the run leaves (none when missing)
//   expected.stdout  standard output (empty when missing)
//   expected.log     the log lines after the version line: the .ilg file
//                    when the run writes one, else standard error
//   status           the exit status
//   posix-only       (optional) why the case cannot run on Windows
// Every other file is an input, copied with the case into a fresh folder in
// which the program runs.
#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace hanzisorter {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(HANZISORTER_SOURCE_DIR) / "tests" / "corpus";

using testing_util::ReadFile;


using testing_util::RunProgram;
using testing_util::RunResult;
using testing_util::TempDir;

// The lines after the version line (all lines when there is none, as for
// errors found before the log is set up).
std::string WithoutVersionLine(const std::string& log) {
  if (log.rfind("hanzisorter 版本：", 0) != 0) return log;
  size_t nl = log.find('\n');
  return nl == std::string::npos ? std::string() : log.substr(nl + 1);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<fs::path> FilesWithExtension(const fs::path& dir, std::string_view ext) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) found.push_back(e.path());
  return found;
}

bool IsCaseControl(const std::string& name) {
  return name == "cmd" || name == "status" || name == "stdin" || name == "posix-only" ||
         name.rfind("expected.", 0) == 0;
}

class Corpus : public testing::TestWithParam<std::string> {};

TEST_P(Corpus, WholeRun) {
  fs::path src = kCorpus / GetParam();
#ifdef _WIN32
  if (fs::exists(src / "posix-only")) GTEST_SKIP() << ReadFile(src / "posix-only");
#endif
  TempDir dir;
  fs::path run = testing_util::PathOf(dir.path());
  for (const auto& e : fs::directory_iterator(src)) {
    if (IsCaseControl(e.path().filename().string())) continue;
    fs::copy(e.path(), run / e.path().filename(), fs::copy_options::recursive);
  }
  std::string input = fs::exists(src / "stdin") ? ReadFile(src / "stdin") : "";
  RunResult r = RunProgram(Lines(ReadFile(src / "cmd")), dir.path(), input);

  EXPECT_EQ(r.status, std::stoi(ReadFile(src / "status"))) << r.err;

  std::string want_stdout = fs::exists(src / "expected.stdout") ? ReadFile(src / "expected.stdout") : "";
  EXPECT_EQ(r.out, want_stdout) << "standard output";

  std::vector<fs::path> inds = FilesWithExtension(run, ".ind");
  if (fs::exists(src / "expected.ind")) {
    ASSERT_EQ(inds.size(), 1u) << "the run should leave exactly one .ind file";
    EXPECT_EQ(ReadFile(inds[0]), ReadFile(src / "expected.ind")) << inds[0].filename();
  } else {
    EXPECT_TRUE(inds.empty()) << "the run should leave no .ind file";
  }

  std::vector<fs::path> logs = FilesWithExtension(run, ".ilg");
  std::string log = logs.empty() ? r.err : ReadFile(logs[0]);
  std::string want_log = fs::exists(src / "expected.log") ? ReadFile(src / "expected.log") : "";
  EXPECT_EQ(WithoutVersionLine(log), want_log) << "log";
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kCorpus))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, Corpus, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

#ifdef _WIN32
// Converts between UTF-8 and GBK (code page 936) with the system's tables.
std::string Convert(const std::string& text, const char* from, const char* to) {
  UINT in_page = std::string_view(from) == "GBK" ? 936 : CP_UTF8;
  UINT out_page = std::string_view(to) == "GBK" ? 936 : CP_UTF8;
  int n = ::MultiByteToWideChar(in_page, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) throw std::runtime_error("MultiByteToWideChar failed");
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(in_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  int m = ::WideCharToMultiByte(out_page, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(m), '\0');
  ::WideCharToMultiByte(out_page, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
  return out;
}
#else
// Converts between encodings with the C library's iconv.
std::string Convert(const std::string& text, const char* from, const char* to) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* o = out.data();
  size_t out_left = out.size();
  size_t rc = ::iconv(cd, &in, &in_left, &o, &out_left);
  ::iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed");
  out.resize(out.size() - out_left);
  return out;
}
#endif

// An index of 1,000 entries written in GBK reads back as the same index as
// the one written in UTF-8.
TEST(RoundTrip, GbkIndexMatchesUtf8) {
  std::string idx;
  auto hanzi = [](int n) {
    // All of U+4E00 to U+9FA5 is in GBK.
    char32_t c = 0x4E00 + static_cast<char32_t>(n % 20902);
    std::string s;
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
    return s;
  };
  const char* encaps[] = {"", "|textbf", "|(", "|)", "|see{参见}"};
  for (int i = 0; i < 1000; ++i) {
    std::string key = hanzi(i * 7919) + hanzi(i * 104729 + 13);
    if (i % 3 != 0) key += "!" + hanzi(i * 31) + "甲";
    if (i % 3 == 2) key += "!乙";
    if (i % 100 == 50) key += "!丙";  // too deep: logged, quoting the text
    idx += "\\indexentry{" + key + encaps[i % 5] + "}{" + std::to_string(i % 40 + 1) + "}\n";
  }
  TempDir utf8, gbk;
  utf8.Write("book.idx", idx);
  gbk.Write("book.idx", Convert(idx, "UTF-8", "GBK"));
  RunResult ru = RunProgram({"book.idx"}, utf8.path());
  RunResult rg = RunProgram({"-enc", "gbk", "book.idx"}, gbk.path());
  ASSERT_EQ(ru.status, 0) << ru.err;
  ASSERT_EQ(rg.status, 0) << rg.err;
  std::string want = utf8.Read("book.ind");
  EXPECT_GT(want.size(), 20000u);
  EXPECT_NE(want.find("\\subsubitem 乙"), std::string::npos);
  std::string written = gbk.Read("book.ind");
  EXPECT_NE(written, want) << "the index should be written in GBK";
  EXPECT_EQ(Convert(written, "GBK", "UTF-8"), want);
  EXPECT_EQ(rg.err, ru.err) << "the same log, messages quoting entries included";
}

}  // namespace
}  // namespace hanzisorter
