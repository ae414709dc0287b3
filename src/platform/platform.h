// What differs between the systems the program runs on, and nothing else:
// one implementation per system (platform_posix.cpp, platform_windows.cpp),
// the build picks one. Names are UTF-8 throughout the program; on Windows
// they become UTF-16 only here, in the calls to the system. Descriptors are
// those of the C library on both systems, read and written with ::read and
// ::write; the functions that fail return -1 or false and set errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hanzisorter::platform {

// The start of a run: the standard descriptors open (a closed one would be
// taken by the next file opened), writes to a reader that went away an
// error rather than a silent end, the standard streams binary (no CR
// added before LF, no Ctrl-Z that ends the input), the allocator tuned.
void StartRun();
// The command line in UTF-8. On Windows it is read again in UTF-16, since
// argv holds it in the system's code page, which cannot hold every name.
std::vector<std::string> Arguments(int argc, char** argv);

// Opens a file for reading; the descriptor is not inherited by programs
// the run starts.
int OpenRead(const std::string& name);
// Creates a file for writing, or empties it: read and write for everyone,
// less the file-creation mask.
int OpenWrite(const std::string& name);
// Opens an existing file that is not a regular one (a FIFO, a terminal, a
// device) for writing as it is: never created, never emptied.
int OpenWriteExisting(const std::string& name);

struct FileStatus {
  bool regular = false;
  uint64_t size = 0;
  uint32_t mode = 0;  // permission bits
};
// The status of a file, following symbolic links.
bool Stat(const std::string& name, FileStatus* status = nullptr);
bool StatDescriptor(int fd, FileStatus* status = nullptr);

// What tells an existing file or folder from every other one.
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};
bool Identify(const std::string& name, FileId* id);

// The characters that end a folder's name in a file name: "/", and on
// Windows "\" as well.
#ifdef _WIN32
inline constexpr std::string_view kSeparators = "/\\";
#else
inline constexpr std::string_view kSeparators = "/";
#endif

// The file that writing `name` by rename replaces: the name itself, or the
// file its symbolic links lead to, which need not exist yet. Empty (with
// errno) when the links cannot be followed.
std::string FollowLinks(const std::string& name);
// Whether the process may write the existing file.
bool Writable(const std::string& name);
// Creates a new file of its own from `name`, whose last six characters are
// XXXXXX and are replaced, and opens it for writing.
int CreateTemporary(std::string* name);
// Gives the new file `fd` the permissions `mode`, or without one those a
// newly created file gets. Where the file system has none, nothing.
void SetPermissions(int fd, std::optional<uint32_t> mode);
// Puts `from` in place of `to`, which may exist.
bool Replace(const std::string& from, const std::string& to);
void Remove(const std::string& name);
// Until KeepOnInterrupt, a request to end the run (Ctrl-C, kill, a closed
// terminal or console) removes the file `name` before the run ends.
void RemoveOnInterrupt(const std::string& name);
void KeepOnInterrupt();

// Writes all of `text` to the descriptor; write errors are ignored (the
// log's and standard error's: there is nowhere left to report them).
void WriteAll(int fd, std::string_view text);
// Writes to standard error; a Windows console is written in UTF-16, so
// that the Chinese messages are readable whatever its code page.
void WriteStderr(std::string_view text);

// Runs `program`, found on the executable search path (never in the
// current folder first), with `args` as its arguments, no shell between,
// standard input and error on the null device. Its standard output, or
// nothing when it cannot be started or does not succeed.
std::optional<std::string> RunForOutput(const std::string& program, const std::vector<std::string>& args);

// Memory straight from the system, aligned to `align` (a power of two),
// zeroed; nullptr when there is none.
void* MapMemory(size_t bytes, size_t align);
void UnmapMemory(void* data, size_t bytes);
// Advice, which the system may ignore: back the range with huge pages, or
// fault all of its pages in now.
void AdviseHugePages(void* data, size_t bytes);
void AdvisePopulate(void* data, size_t bytes);
// Gives mapped memory that will not be read again back to the system
// before it is unmapped; only advice.
void DiscardMemory(void* data, size_t bytes);

// The sampling CPU profiler, where the system has one: both empty if not.
struct Profiler {
  int (*start)(const char*) = nullptr;
  void (*stop)() = nullptr;
};
Profiler LoadProfiler();
// Calls `f` with standard error on the null device.
void WithoutStderr(void (*f)());

}  // namespace hanzisorter::platform
