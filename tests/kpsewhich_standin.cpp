// A stand-in kpsewhich for the tests, built as a program named kpsewhich
// in a folder of its own. It takes a leading "-" for an option as the real
// one does, complains on standard error, and records in the folder named
// by HZS_STANDIN its arguments, one a line, exactly as it received them
// (on Windows as the C runtime's rules read its command line), and whether
// its standard input was the null device. It finds a name when the file
// HZS_STANDIN/tree/<name> exists, and prints it with spaces around.
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) {
    std::u8string s = std::filesystem::path(wide[i]).u8string();
    args.emplace_back(s.begin(), s.end());
  }
  return args;
#else
  return {argv + 1, argv + argc};
#endif
}

bool StdinIsNull() {
#ifdef _WIN32
  HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  return ::GetFileType(h) == FILE_TYPE_CHAR && !::GetConsoleMode(h, &mode);
#else
  struct stat in, null;
  return ::fstat(0, &in) == 0 && ::stat("/dev/null", &null) == 0 && in.st_dev == null.st_dev &&
         in.st_ino == null.st_ino;
#endif
}

std::filesystem::path PathOf(const std::string& s) { return std::filesystem::path(std::u8string(s.begin(), s.end())); }

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("HZS_STANDIN");
  if (!dir) return 9;
  std::vector<std::string> args = Arguments(argc, argv);
  {
    std::ofstream out(PathOf(dir) / "args", std::ios::binary);
    for (const std::string& a : args) out << a << '\n';
    std::ofstream(PathOf(dir) / "stdin", std::ios::binary) << (StdinIsNull() ? "null\n" : "other\n");
  }
  std::fputs("kpsewhich: looking\n", stderr);
  if (!args.empty() && args[0] == "--") {
    args.erase(args.begin());
  } else if (!args.empty() && args[0].starts_with('-')) {
    return 2;
  }
  if (args.size() != 1) return 3;
  std::filesystem::path found = PathOf(dir) / "tree" / PathOf(args[0]);
  std::u8string name = found.generic_u8string();
  if (args[0] == "fails.ist") {
    std::printf("%s\n", reinterpret_cast<const char*>(name.c_str()));
    return 1;
  }
  if (!std::filesystem::exists(found)) return 1;
  std::printf(" \t%s \n\n", reinterpret_cast<const char*>(name.c_str()));
  return 0;
}
