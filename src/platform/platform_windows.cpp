// The platform layer on Windows. Names arrive in UTF-8 and go to the
// system's wide-character calls in UTF-16; descriptors are the C library's
// over Windows handles, binary, and not inherited by started programs.
#include "platform/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace hanzisorter::platform {

namespace {

// UTF-8 to UTF-16; false (errno EINVAL) for bytes that are not UTF-8,
// which no Windows name can hold.
bool Widen(std::string_view s, std::wstring* out) {
  out->clear();
  if (s.empty()) return true;
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) {
    errno = EINVAL;
    return false;
  }
  out->resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), out->data(), n);
  return true;
}

std::string Narrow(std::wstring_view s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The errno value that stands closest to a Windows error.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return EIO;
  }
}

void SetErrno() { errno = ErrnoOf(::GetLastError()); }

int OpenWide(const std::string& name, int flags, int mode = 0) {
  std::wstring w;
  if (!Widen(name, &w)) return -1;
  int fd = ::_wopen(w.c_str(), flags | O_BINARY | O_NOINHERIT, mode);
  // A folder cannot be opened as a file at all: say so, not "no access".
  if (fd < 0 && errno == EACCES) {
    DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) errno = EISDIR;
  }
  return fd;
}

FileStatus StatusOf(const struct _stat64& st) {
  return {(st.st_mode & _S_IFMT) == _S_IFREG, static_cast<uint64_t>(st.st_size),
          static_cast<uint32_t>(st.st_mode & 0777)};
}

// The temporary file of the run, for the console handler, which runs on a
// thread of its own while the run goes on: a fixed buffer, set before the
// handler is installed and cleared after it is removed.
wchar_t pending[32768];

BOOL WINAPI RemovePending(DWORD) {
  if (pending[0]) ::DeleteFileW(pending);
  return FALSE;  // the next handler, in the end the system's, ends the run
}

// One argument as the C runtime's command-line parser (and
// CommandLineToArgvW) reads it back: quoted where it must be, with the
// backslashes before a quote, and at the end, doubled.
void AppendQuoted(std::wstring* line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      line->append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line->append(backslashes * 2 + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    line->push_back(arg[i]);
  }
  line->push_back(L'"');
}

// `program`.exe in the folders of PATH, in their order; the current folder
// is not searched, unlike CreateProcess's own search, so that a file in the
// folder of the document cannot stand in for the TeX program.
std::wstring FindProgram(const std::string& program) {
  std::wstring name;
  if (!Widen(program + ".exe", &name)) return {};
  DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return {};
  std::wstring path(n, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), n));
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
    std::wstring candidate = dir + name;
    DWORD attributes = ::GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
  }
  return {};
}

HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

void StartRun() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A standard stream the run was started without: the null device.
    if (::_get_osfhandle(fd) == -1 || ::_get_osfhandle(fd) == -2) {
      int null = ::_wopen(L"NUL", (fd == 0 ? O_RDONLY : O_WRONLY) | O_BINARY | O_NOINHERIT);
      if (null >= 0 && null != fd) {
        ::_dup2(null, fd);
        ::_close(null);
      }
    }
    ::_setmode(fd, O_BINARY);
  }
}

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

int OpenRead(const std::string& name) { return OpenWide(name, O_RDONLY); }

int OpenWrite(const std::string& name) {
  return OpenWide(name, O_WRONLY | O_CREAT | O_TRUNC, _S_IREAD | _S_IWRITE);
}

int OpenWriteExisting(const std::string& name) { return OpenWide(name, O_WRONLY); }

bool Stat(const std::string& name, FileStatus* status) {
  std::wstring w;
  if (!Widen(name, &w)) return false;
  struct _stat64 st;
  if (::_wstat64(w.c_str(), &st) != 0) return false;
  if (status) *status = StatusOf(st);
  return true;
}

bool StatDescriptor(int fd, FileStatus* status) {
  struct _stat64 st;
  if (::_fstat64(fd, &st) != 0) return false;
  if (status) *status = StatusOf(st);
  return true;
}

bool Identify(const std::string& name, FileId* id) {
  std::wstring w;
  if (!Widen(name, &w)) return false;
  // Opened for no access at all, folders too: only to learn the numbers.
  HANDLE h = ::CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SetErrno();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = ::GetFileInformationByHandle(h, &info);
  if (!ok) SetErrno();
  ::CloseHandle(h);
  if (!ok) return false;
  *id = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  return true;
}

// Symbolic links need rights that Windows users seldom have; a link is
// replaced itself.
std::string FollowLinks(const std::string& name) { return name; }

bool Writable(const std::string& name) {
  std::wstring w;
  if (!Widen(name, &w)) return false;
  return ::_waccess(w.c_str(), 2) == 0;
}

int CreateTemporary(std::string* name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  size_t at = name->size() - 6;
  uint64_t seed = (uint64_t{::GetCurrentProcessId()} << 32) ^ ::GetTickCount64();
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    uint64_t bits = seed ^ static_cast<uint64_t>(now.QuadPart) ^ (uint64_t(attempt) * 0x9e3779b97f4a7c15u);
    for (size_t i = 0; i < 6; ++i) {
      (*name)[at + i] = kLetters[bits % 36];
      bits /= 36;
    }
    std::wstring w;
    if (!Widen(*name, &w)) return -1;
    // Shared for deletion, so that the console handler can remove it while
    // the run still writes it.
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      SetErrno();
      return -1;
    }
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), O_WRONLY | O_BINARY);
    if (fd < 0) ::CloseHandle(h);
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// Windows keeps permissions in access lists that a new file inherits from
// its folder; the read-only attribute was checked by Writable.
void SetPermissions(int, std::optional<uint32_t>) {}

bool Replace(const std::string& from, const std::string& to) {
  std::wstring wfrom, wto;
  if (!Widen(from, &wfrom) || !Widen(to, &wto)) return false;
  if (::MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  SetErrno();
  return false;
}

void Remove(const std::string& name) {
  std::wstring w;
  if (Widen(name, &w)) ::DeleteFileW(w.c_str());
}

void RemoveOnInterrupt(const std::string& name) {
  std::wstring w;
  if (!Widen(name, &w) || w.size() >= std::size(pending)) return;
  std::wmemcpy(pending, w.c_str(), w.size() + 1);
  ::SetConsoleCtrlHandler(RemovePending, TRUE);
}

void KeepOnInterrupt() {
  if (!pending[0]) return;
  ::SetConsoleCtrlHandler(RemovePending, FALSE);
  pending[0] = L'\0';
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    int n = ::_write(fd, s.data(), static_cast<unsigned>(std::min<size_t>(s.size(), 1 << 30)));
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void WriteStderr(std::string_view s) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(2));
  DWORD mode;
  if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    for (size_t done = 0; done < w.size();) {
      DWORD written = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(w.size() - done, 8192));
      if (!::WriteConsoleW(h, w.data() + done, chunk, &written, nullptr) || written == 0) return;
      done += written;
    }
    return;
  }
  WriteAll(2, s);
}

std::optional<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& args) {
  std::wstring path = FindProgram(program);
  if (path.empty()) return std::nullopt;
  std::wstring line;
  AppendQuoted(&line, path);
  for (const std::string& a : args) {
    std::wstring w;
    if (!Widen(a, &w)) return std::nullopt;
    line.push_back(L' ');
    AppendQuoted(&line, w);
  }

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return std::nullopt;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = OpenNul(GENERIC_READ);
  HANDLE err = OpenNul(GENERIC_WRITE);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = write_end;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  bool started = ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &process);
  ::CloseHandle(write_end);
  if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  if (!started) {
    ::CloseHandle(read_end);
    return std::nullopt;
  }
  ::CloseHandle(process.hThread);

  std::string text;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
  ::CloseHandle(read_end);

  DWORD status = 1;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  bool known = ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hProcess);
  if (!known || status != 0) return std::nullopt;
  return text;
}

// VirtualAlloc places memory at 64 KB boundaries; larger alignments only
// served huge pages, which Windows gives only with a privilege.
void* MapMemory(size_t bytes, size_t) {
  return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapMemory(void* data, size_t) { ::VirtualFree(data, 0, MEM_RELEASE); }

void AdviseHugePages(void*, size_t) {}
void AdvisePopulate(void*, size_t) {}
void DiscardMemory(void* data, size_t bytes) { ::VirtualFree(data, bytes, MEM_DECOMMIT); }

Profiler LoadProfiler() { return {}; }

void WithoutStderr(void (*f)()) { f(); }

}  // namespace hanzisorter::platform
