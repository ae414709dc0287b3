// The command line of a run: the options, the usage text, and the
// file names derived from the first input name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hanzisorter {

class Decoder;
class Encoder;
class ReadingDictionary;

struct InputOptions {
  bool compress = false;  // -c
  bool stdin_ = false;    // -i ("stdin" is a macro on some systems)
  std::shared_ptr<Decoder> decoder;
  std::vector<std::string> input;
};

struct OutputOptions {
  std::shared_ptr<Encoder> encoder;
  std::string output;  // empty: standard output
  std::string sort = "pinyin";
  bool strict = false;
  bool disable_range = false;  // -r
  // Word readings for the reading collation (-d, -w); made by the driver,
  // nullptr without either.
  std::shared_ptr<const ReadingDictionary> readings;
};

struct StyleOptions {
  std::string style;  // empty: no style file
  std::shared_ptr<Decoder> style_decoder;
};

struct Options {
  InputOptions input;
  OutputOptions output;
  StyleOptions style;
  std::string encoding = "utf-8";
  std::string style_encoding = "utf-8";
  std::string log;  // empty: no log file
  bool quiet = false;
  std::string cpuprofile;
  std::string dictionary;  // -d: a reading dictionary file; empty: none
  bool words = false;      // -w: the built-in reading dictionary
  bool version = false;    // -version: print the version line and stop
  bool names = false;      // -names: keys are person names, surnames first (implies -w)
};

// How parsing the command line ended.
enum class ParseStatus {
  OK,       // run
  HELP,     // usage shown on request or for want of input: exit 0
  USAGE,    // malformed command line, complaint and usage shown: exit 2
  VERSION,  // the version line printed on standard output on request: exit 0
};

Options NewOptions();

// Parses the arguments after the program name into `options`. Complaints
// and the usage text go to standard error. Fatal errors (both files and -i,
// an unknown encoding) end the run.
ParseStatus parse(Options& options, const std::vector<std::string>& args);

// Writes the usage text to standard error.
void Usage();
// The usage text itself.
std::string UsageText();
// The version line that begins every log and that -version prints.
std::string VersionLine();
// The option whose name is nearest to a mistyped one (a different case, a
// beginning, or an edit or two away), or empty when none is clearly nearest.
std::string NearestOption(std::string_view name);

// The path without the extension of its last element.
std::string stripExt(std::string_view path);
// True when the last element of the path has an extension.
bool HasExt(std::string_view path);
// Lexical cleaning of a file name, without looking at the file system.
std::string CleanPath(std::string_view path);

}  // namespace hanzisorter
