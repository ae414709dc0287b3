/*
 * Turns the command-line arguments into a filled Options and produces the texts shown to the user.
 * parse drives it: it reads the leading options through SwitchField and then TextField, takes the
 * rest as input names, derives missing file names from the first input, and looks up the
 * converters last, because their failure path needs the final names. Bad syntax leaves through
 * Complain, which may carry a suggestion from NearestOption. The usage text and the suggestions
 * come from kOptions while parsing goes by the two field lookups, so a new option needs an entry
 * in both places.
 */
#include "options.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "encoding.h"
#include "error.h"
#include "log.h"
#include "platform/platform.h"
#include "runfiles.h"
#include "style.h"
#include "version.h"

namespace hanzisorter {

namespace {

struct OptionDef {
  const char* name;
  bool is_switch;
  // Display text alone: the value in force without the option is the member initializer in
  // Options, so the two must be changed together.
  const char* default_value;  // as shown in the usage text
  const char* help;
};

// In the order of the usage text: ascending byte order of the name, then
// the options of word readings and -version.
constexpr OptionDef kOptions[] = {
    {"c", true, "false", "忽略条目首尾空格"},
    {"cpuprofile", false, "", "将 CPU 性能调试信息写入文件"},
    {"enc", false, "utf-8", "读写索引文件的编码"},
    {"i", true, "false", "从标准输入读取"},
    {"o", false, "", "输出文件"},
    {"q", true, "false", "静默模式，不输出错误信息"},
    {"r", true, "false", "禁用自动生成页码区间"},
    {"s", false, "", "格式文件名"},
    {"senc", false, "utf-8", "格式文件的编码"},
    {"strict", true, "false", "严格区分不同 encapsulated 命令的页码"},
    {"t", false, "", "日志文件名"},
    {"z", false, "pinyin", "中文分组排序方式，可以使用 pinyin (reading)、bihua (stroke)、bushou (radical) 或 zhuyin (bopomofo)"},
    {"d", false, "", "多音字词典文件"},
    {"w", true, "false", "使用内置的多音字词典"},
    {"names", true, "false", "人名索引，首字或复姓按姓氏读音"},
    {"version", true, "false", "显示版本信息并退出"},
};

// The pointer leads into `o` itself, so parse stores through it. nullptr sends parse on to
// TextField.
bool* SwitchField(Options& o, std::string_view name) {
  if (name == "c") return &o.input.compress;
  if (name == "i") return &o.input.stdin_;
  if (name == "q") return &o.quiet;
  if (name == "r") return &o.output.disable_range;
  if (name == "strict") return &o.output.strict;
  if (name == "w") return &o.words;
  if (name == "names") return &o.names;
  if (name == "version") return &o.version;
  return nullptr;
}

// Asked after SwitchField has refused the name, so nullptr here means an unknown option.
std::string* TextField(Options& o, std::string_view name) {
  if (name == "cpuprofile") return &o.cpuprofile;
  if (name == "d") return &o.dictionary;
  if (name == "enc") return &o.encoding;
  if (name == "o") return &o.output.output;
  if (name == "s") return &o.style.style;
  if (name == "senc") return &o.style_encoding;
  if (name == "t") return &o.log;
  if (name == "z") return &o.output.sort;
  return nullptr;
}

// The switch values that the option syntax accepts.
bool ParseBool(std::string_view v, bool* out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"})
    if (v == t) return *out = true, true;
  // The comma separates the value from the success flag: for "0", *out becomes false while the
  // function returns true. Other spellings, such as "yes", leave *out untouched.
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"})
    if (v == f) return *out = false, true;
  return false;
}

// Returns the status so that parse can complain and leave in one statement.
ParseStatus Complain(const std::string& line) {
  platform::WriteStderr(line + "\n");
  Usage();
  return ParseStatus::USAGE;
}

// Edit distance with adjacent transpositions: a letter left out, added,
// changed, or two swapped count one edit each.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i bytes of `a` and the first j bytes of `b`; row and
  // column 0 are pure deletions and insertions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // A swap of neighbours costs one edit on top of the prefixes before both letters: "ecn"
      // against "enc" gives d[1][1] + 1 = 1, where two changes would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

bool Exists(const std::string& name) { return platform::Stat(name); }

}  // namespace

Options NewOptions() { return Options{}; }

std::string UsageText() {
  std::string s =
      "用法：\nhanzisorter [-c] [-i] [-o <ind>] [-q] [-r] [-s <sty>] [-t <log>]\n"
      "            [-enc <enc>] [-senc <senc>] [-strict] [-z <sort>]\n"
      "            [<输入文件1> <输入文件2> ...]\n";
  s += "\n中文索引处理程序\n";
  s += Sprintf("\n  %-10s %-5s %s\n", {"选项", "默认值", "说明"});
  for (const OptionDef& d : kOptions) {
    if (*d.default_value == '\0')
      s += Sprintf("  -%-11s %-7s %s\n", {d.name, "无", d.help});
    else
      s += Sprintf("  -%-11s %-8s %s\n", {d.name, d.default_value, d.help});
  }
  s += Sprintf("\n版本：%s-%s\t作者：%s\n", {Version, Revision, ProgramAuthor});
  return s;
}

void Usage() { platform::WriteStderr(UsageText()); }

std::string VersionLine() {
  return Sprintf("hanzisorter 版本：%s-%s\t作者：%s\n", {Version, Revision, ProgramAuthor});
}

std::string NearestOption(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // One edit is near for a short name; a longer one may have two.
  const size_t limit = lower.size() > 4 ? 2 : 1;
  std::string best;
  // Starting one above the limit keeps farther options out of `best`. A tie noted at that distance
  // does no harm, since `best` is still empty and a nearer option clears the flag.
  size_t best_distance = limit + 1;
  bool tie = false;
  auto consider = [&](std::string_view option) {
    // "ver" is four edits from "version", but the prefix rule below lowers that to 1, so it is
    // suggested. "st" gets no suggestion: "s", "strict" and "t" all end at distance 1.
    size_t distance = EditDistance(lower, option);
    // A beginning of two letters or more names the option it begins.
    if (lower.size() >= 2 && lower.size() < option.size() && option.starts_with(lower)) distance = 1;
    if (distance < best_distance) {
      best = option;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      tie = true;
    }
  };
  for (const OptionDef& d : kOptions) consider(d.name);
  // parse accepts these two without a row in kOptions, so they are offered separately.
  consider("h");
  consider("help");
  if (best.empty() || tie) return "";
  return "-" + best;
}

bool HasExt(std::string_view path) {
  size_t slash = path.find_last_of(platform::kSeparators);
  // The dot must follow the last separator: "sub.d/main" has no extension. A leading dot counts,
  // so ".idx" is all extension and strips to an empty name.
  size_t dot = path.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

std::string stripExt(std::string_view path) {
  if (!HasExt(path)) return std::string(path);
  // HasExt has placed the last dot in the last element, so just the final extension goes:
  // "a.b.idx" becomes "a.b".
  return std::string(path.substr(0, path.rfind('.')));
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  // Views into `path`, joined again at the end: "./a//b/../c.idx" leaves "a" and "c.idx", giving
  // "a/c.idx".
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view elem = path.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A kept ".." must not be popped by the next one, or "../../x" would lose both and become
      // "x".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }  // ".." right after a leading "/" is removed
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  // Everything cancelled out, as in "a/..": the result is the current directory, not an empty
  // name.
  if (out.empty()) out = ".";
  return out;
}

ParseStatus parse(Options& o, const std::vector<std::string>& args) {
  // 1. The options come first; the first other argument, or "--", ends them.
  size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view a = args[i];
    // A lone "-" or an empty argument ends the options too and is taken as an input name, as is
    // anything after it, even "-q".
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = 1;
    if (a[1] == '-') {
      dashes = 2;
      if (a.size() == 2) {  // "--"
        ++i;
        break;
      }
    }
    std::string_view name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Complain("选项格式错误：" + std::string(a));
    std::string_view value;
    bool has_value = false;
    // The first '=' splits, so a value may contain more of them. has_value tells "-o=", an
    // explicit empty value, from "-o", which takes the next argument.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      Usage();
      return ParseStatus::HELP;
    }
    // The option as written, without its value, for the complaints.
    std::string written(a.substr(0, dashes + name.size()));
    if (bool* sw = SwitchField(o, name)) {
      if (has_value && !ParseBool(value, sw))
        return Complain("选项 " + written + " 的值 '" + std::string(value) + "' 无效，只能是 true 或 false");
      // A switch never consumes the next argument: in "-c false", "false" becomes the first input
      // name.
      if (!has_value) *sw = true;
      continue;
    }
    std::string* text = TextField(o, name);
    if (!text) {
      std::string nearest = NearestOption(name);
      if (nearest.empty()) return Complain("未知选项：" + written);
      return Complain("未知选项：" + written + "，是不是 " + nearest + "？");
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Complain("选项 " + written + " 缺少值");
      // The next argument is taken whatever it looks like, so "-o -q" names the output "-q". A
      // repeated option overwrites the earlier value.
      value = args[++i];
    }
    *text = std::string(value);
  }

  // -version: the version line, and nothing else happens.
  if (o.version) {
    // Reached after all options have parsed, so a malformed one still yields USAGE, and before the
    // input check, so no file is needed. The write is checked because this line is the whole
    // result of the run.
    FdWriter out(STDOUT_FILENO, "/dev/stdout");
    if (const Error* err = out.Write(VersionLine())) log::Fatal(err->message);
    return ParseStatus::VERSION;
  }

  // 2. Input names, cleaned lexically.
  for (; i < args.size(); ++i) o.input.input.push_back(CleanPath(args[i]));

  // 3.
  if (o.input.input.empty() && !o.input.stdin_) {
    Usage();
    return ParseStatus::HELP;
  }
  // Past this point there is either standard input or at least one name, which makes input[0]
  // below valid.
  if (!o.input.input.empty() && o.input.stdin_) log::Fatal("不能同时从文件和标准输入流读取输入");

  // 4. to 6. Names derived from the first input.
  if (!o.input.stdin_) {
    // "sub/book.idx" gives "sub/book.ind" and "sub/book.ilg", beside the input; names given with
    // -o or -t stay. With -i both may remain empty.
    std::string base = stripExt(o.input.input[0]);
    if (o.output.output.empty()) o.output.output = base + ".ind";
    if (o.log.empty()) o.log = base + ".ilg";
  }
  // With several inputs no style is guessed. A missing candidate leaves the style empty instead of
  // naming a file that cannot be opened.
  if (o.style.style.empty() && o.input.input.size() == 1) {
    std::string candidate = stripExt(o.input.input[0]) + ".mst";
    if (Exists(candidate)) o.style.style = candidate;
  }

  // 7. The converters. An unknown name ends the run in checkEncoding, and
  // its message goes into the log file too, where one is named and emptying
  // it destroys no other file of the run.
  auto converters = [&o](const std::string& name) {
    ConverterPair pair;
    if (FindEncoding(name, &pair)) return pair;
    if (FindClobber(RunFiles(o, StyleFile(o.style.style))).empty()) SetupEarlyLog(o.log, VersionLine());
    return checkEncoding(name);
  };
  // Must follow the derivation of names above, since the lambda reads them on failure. The index
  // encoding serves both reading and writing; the style needs just a decoder.
  ConverterPair index_pair = converters(o.encoding);
  o.output.encoder = index_pair.encoder;
  o.input.decoder = index_pair.decoder;
  o.style.style_decoder = converters(o.style_encoding).decoder;
  return ParseStatus::OK;
}

}  // namespace hanzisorter
