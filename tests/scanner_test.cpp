#include "scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding.h"
#include "numberedreader.h"
#include "options.h"
#include "pagenumber.h"
#include "style.h"

namespace hanzisorter {
namespace {

std::string DumpLevels(std::span<const IndexEntryLevel> levels) {
  std::string s;
  for (const IndexEntryLevel& l : levels) s += "(" + std::string(l.key) + "," + std::string(l.text) + ")";
  return s;
}

// The scanner's two readings, reached each on its own: Scan (in place
// where it can, else by character) and the reference reading alone.
enum class Path { SCAN, REFERENCE };

const Error* ScanByPath(Path path, NumberdReader& reader, const EntryScanner& scanner, ScannedEntry* e) {
  return path == Path::REFERENCE ? scanner.ScanByCharacter(reader, e) : scanner.Scan(reader, e);
}

std::string DumpEntry(const ScannedEntry& e) {
  return DumpLevels(e.level) + " |" + std::string(e.page.encap) + " " + std::string(String(e.page.rangetype)) +
         " " + String(e.page) + " " + std::string(e.input);
}

// "levels |encap range page input", or "ERR" / "EOF". With the reader's
// buffer filled first, so that Scan can read the entry in place.
std::string ScanBy(Path path, size_t max_read, const std::string& text, bool compress, const InputStyle& style) {
  StringReader src(text, max_read);
  NumberdReader reader = NewNumberdReader(src);
  reader.Peek(RuneReader::kBufferSize);
  InputOptions option;
  option.compress = compress;
  EntryScanner scanner(option, style);
  ScannedEntry e;
  const Error* err = ScanByPath(path, reader, scanner, &e);
  if (err == ScanSyntaxError) return "ERR";
  if (err == EndOfData) return "EOF";
  if (err) return "error " + err->message;
  return DumpEntry(e);
}

// The reference reading's result, which Scan gives too, whether the reader
// holds all of the text or one byte at a time.
std::string Scan(const std::string& text, bool compress = false, const InputStyle& style = InputStyle{}) {
  std::string want = ScanBy(Path::REFERENCE, SIZE_MAX, text, compress, style);
  EXPECT_EQ(ScanBy(Path::SCAN, SIZE_MAX, text, compress, style), want) << text;
  EXPECT_EQ(ScanBy(Path::SCAN, 1, text, compress, style), want) << text;
  return want;
}

TEST(ScanIndexEntry, Table) {
  struct Case {
    std::string text;
    std::string want;
    bool compress = false;
  } cases[] = {
      {.text = "\\indexentry{alpha}{12}", .want = "(alpha,alpha) | . 12 {alpha}"},
      {.text = "\\indexentry{beta@\\textbf{beta}|emph}{iv}", .want = "(beta,\\textbf{beta}) |emph . iv {beta@\\textbf{beta}|emph}"},
      {.text = "\\indexentry{gamma!delta@Delta|(}{3}", .want = "(gamma,gamma)(delta,Delta) | ( 3 {gamma!delta@Delta|(}"},
      {.text = "\\indexentry{x|)see{y}}{7}", .want = "(x,x) |see{y} ) 7 {x|)see{y}}"},
      {.text = "\\indexentry{a\"!b}{1}", .want = "(a!b,a!b) | . 1 {a\"!b}"},
      {.text = "\\indexentry{x\\\"y}{1}", .want = "(x\\\"y,x\\\"y) | . 1 {x\\\"y}"},
      {.text = "\\indexentry{ key @ text }{2}", .want = "(key, text ) | . 2 { key @ text }", .compress = true},
      {.text = "\\indexentry{ key @ text }{2}", .want = "( key , text ) | . 2 { key @ text }"},
      {.text = "\\indexentry{a{b!c}d}{5}", .want = "(a{b,a{b)(c}d,c}d) | . 5 {a{b!c}d}"},
      {.text = "\\indexentry{a|}{1}", .want = "ERR"},
      {.text = "\\indexentry{a||b}{1}", .want = "ERR"},
      {.text = "\\indexentry{a|!b}{1}", .want = "ERR"},
      {.text = "\\indexentry{a|@b}{1}", .want = "ERR"},
      {.text = "\\indexentry{a|{b}{1}", .want = "ERR"},
      {.text = "\\indexentry{a|\\}b}{1}", .want = "(a,a) |\\}b . 1 {a|\\}b}"}, // the escape is the first character
      // Levels and texts.
      {.text = "\\indexentry{}{1}", .want = "(,) | . 1 {}"},
      {.text = "\\indexentry{!a}{1}", .want = "(,)(a,a) | . 1 {!a}"},
      {.text = "\\indexentry{a@}{1}", .want = "(a,) | . 1 {a@}"},
      {.text = "\\indexentry{a@b@c}{1}", .want = "(a,b@c) | . 1 {a@b@c}"},
      {.text = "\\indexentry{a@b!c@d}{1}", .want = "(a,b)(c,d) | . 1 {a@b!c@d}"},
      {.text = "\\indexentry{a@b|e!f@g}{1}", .want = "(a,b) |e!f@g . 1 {a@b|e!f@g}"},
      {.text = "\\indexentry{a{b@c}d}{1}", .want = "(a{b,c}d) | . 1 {a{b@c}d}"},
      {.text = "\\indexentry{a%b c}{1}", .want = "(a%b c,a%b c) | . 1 {a%b c}"},
      // Characters beyond ASCII next to the acting ones, and line feeds,
      // are ordinary text.
      {.text = "\\indexentry{数学@É!ü|強調}{ii}", .want = "(数学,É)(ü,ü) |強調 . ii {数学@É!ü|強調}"},
      {.text = "\\indexentry{a\nb@c\nd}{1}", .want = "(a\nb,c\nd) | . 1 {a\nb@c\nd}"},
      // Escape protects braces and the quote, and stays in the text.
      {.text = "\\indexentry{a\\}b}{1}", .want = "(a\\}b,a\\}b) | . 1 {a\\}b}"},
      {.text = "\\indexentry{a\\{b}{1}", .want = "(a\\{b,a\\{b) | . 1 {a\\{b}"},
      {.text = "\\indexentry{a\\\\}b}{1}", .want = "(a\\\\}b,a\\\\}b) | . 1 {a\\\\}b}"}, // still escaped after two
      {.text = "\\indexentry{a\\@b}{1}", .want = "(a\\,b) | . 1 {a\\@b}"}, // separators act anyway
      {.text = "\\indexentry{a\\!b}{1}", .want = "(a\\,a\\)(b,b) | . 1 {a\\!b}"},
      // Quote: dropped, the next character literal.
      {.text = "\\indexentry{a\"\\}{1}", .want = "(a\\,a\\) | . 1 {a\"\\}"},
      {.text = "\\indexentry{a\"\"b}{1}", .want = "(a\"b,a\"b) | . 1 {a\"\"b}"},
      {.text = "\\indexentry{a\"}b}{1}", .want = "(a}b,a}b) | . 1 {a\"}b}"},
      {.text = "\\indexentry{a@b\"!c}{1}", .want = "(a,b!c) | . 1 {a@b\"!c}"},
      {.text = "\\indexentry{x|\"(y}{1}", .want = "(x,x) |(y . 1 {x|\"(y}"},
      {.text = "\\indexentry{x|a\"}b}{1}", .want = "(x,x) |a}b . 1 {x|a\"}b}"},
      // Range marks: only the first character after encap.
      {.text = "\\indexentry{x|(}{1}", .want = "(x,x) | ( 1 {x|(}"},
      {.text = "\\indexentry{x|((}{1}", .want = "(x,x) |( ( 1 {x|((}"},
      {.text = "\\indexentry{x|)(}{1}", .want = "(x,x) |( ) 1 {x|)(}"},
      {.text = "\\indexentry{x|b(}{1}", .want = "(x,x) |b( . 1 {x|b(}"},
      // Compress trims keys and plain texts only, U+3000 included.
      {.text = "\\indexentry{\u3000a\u3000!\tb @ c |  e }{1}", .want = "(a,a)(b, c ) |  e  . 1 {\u3000a\u3000!\tb @ c |  e }", .compress = true},
      {.text = "\\indexentry{ }{1}", .want = "(,) | . 1 { }", .compress = true},
      // Page argument.
      {.text = "\\indexentry{a}{3-iv}", .want = "(a,a) | . 3-iv {a}"},
      {.text = "\\indexentry{a}{ 12}", .want = "ERR"},
      {.text = "\\indexentry{a}{}", .want = "ERR"},
      {.text = "\\indexentry{a}{1{2}}", .want = "ERR"},
      {.text = "\\indexentry{a}12", .want = "ERR"},
      // Between the pieces: white space, line feeds and comments.
      {.text = " \n\t\\indexentry % note\n {a}\n%{b}\n {1}", .want = "(a,a) | . 1 {a}"},
      {.text = "\u3000\u00a0\\indexentry{a}{1}", .want = "(a,a) | . 1 {a}"},
      {.text = "\xEF\xBB\xBF\\indexentry{a}{1}", .want = "ERR"},
      {.text = "\\IndexEntry{a}{1}", .want = "ERR"},
      {.text = "\\indexentry a}{1}", .want = "ERR"},
      // Undecodable bytes and NUL are characters like any other.
      {.text = "\\indexentry{a\xFF\xFE" "b}{1}", .want = "(a\uFFFD\uFFFDb,a\uFFFD\uFFFDb) | . 1 {a\uFFFD\uFFFDb}"},
      {.text = std::string("\\indexentry{a\0b}{1}", 19), .want = std::string("(a\0b,a\0b) | . 1 {a\0b}", 21)},
      // The data ends: before an entry the end of data, inside one a
      // syntax error, the entry being cut.
      {.text = "", .want = "EOF"},
      {.text = "  % only a comment", .want = "EOF"},
      {.text = "\\index", .want = "ERR"},
      {.text = "\\indexentry{a!b", .want = "ERR"},
      {.text = "\\indexentry{a}", .want = "ERR"},
      {.text = "\\indexentry{a}  % c", .want = "ERR"},
      {.text = "\\indexentry{a}{1", .want = "ERR"},
      // An argument may run over lines, unless a line starts an entry.
      {.text = "\\indexentry{a\nb}\n{1}", .want = "(a\nb,a\nb) | . 1 {a\nb}"},
      {.text = "\\indexentry{a\n \\indexentry{b}{1}", .want = "ERR"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text, c.compress), c.want) << c.text;
}

// The entries after the first of a stream are mostly read straight from
// the reader's buffer: undecodable bytes must read there as they do one
// character at a time.
TEST(ScanIndexEntry, LaterEntriesDecodeAsTheFirst) {
  auto second = [](size_t max_read, const std::string& text) {
    StringReader src("\\indexentry{x}{1}\n" + text, max_read);
    NumberdReader reader = NewNumberdReader(src);
    InputOptions option;
    InputStyle style;
    ScannedEntry e;
    EXPECT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
    if (ScanIndexEntry(reader, option, style, &e)) return std::string("ERR");
    return DumpLevels(e.level) + " " + std::string(e.input);
  };
  struct Case {
    std::string text, want;
  } cases[] = {
      // A surrogate, an overlong form and a cut one: one U+FFFD a byte.
      {.text = "\\indexentry{a\xED\xA0\x80" "b}{1}", .want = "(a\uFFFD\uFFFD\uFFFDb,a\uFFFD\uFFFD\uFFFDb) {a\uFFFD\uFFFD\uFFFDb}"},
      {.text = "\\indexentry{a\xE0\x9F\xBF" "b}{1}", .want = "(a\uFFFD\uFFFD\uFFFDb,a\uFFFD\uFFFD\uFFFDb) {a\uFFFD\uFFFD\uFFFDb}"},
      {.text = "\\indexentry{a\xE4\xB8}{1}", .want = "(a\uFFFD\uFFFD,a\uFFFD\uFFFD) {a\uFFFD\uFFFD}"},
      {.text = "\\indexentry{a\xF0\x8F\xBF\xBF}{1}", .want = "(a\uFFFD\uFFFD\uFFFD\uFFFD,a\uFFFD\uFFFD\uFFFD\uFFFD) {a\uFFFD\uFFFD\uFFFD\uFFFD}"},
      // The valid forms at their edges stay as they are.
      {"\\indexentry{\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80}{1}",
       "(\u0800\uD7FF\uE000\U00010000,\u0800\uD7FF\uE000\U00010000) {\u0800\uD7FF\uE000\U00010000}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(second(SIZE_MAX, c.text), c.want) << c.text;
    EXPECT_EQ(second(1, c.text), c.want) << c.text;
  }
}

TEST(ScanIndexEntry, StyleChangesEverySyntaxCharacter) {
  InputStyle style;
  style.keyword = "索引";
  style.arg_open = U'（';
  style.arg_close = U'）';
  style.actual = U'＝';
  style.encap = '#';
  style.level = '>';
  style.quote = '\'';
  style.escape = '^';
  style.range_open = '<';
  style.range_close = '/';
  style.comment = ';';
  style.page_compositor = ".";
  EXPECT_EQ(Scan("; note\n索引 （甲>乙＝丙#<粗）（3.iv）", false, style), "(甲,甲)(乙,丙) |粗 ( 3.iv （甲>乙＝丙#<粗）");
  // The default syntax characters are ordinary text here.
  EXPECT_EQ(Scan("索引（a{b@c!d|e\"f%g）（1）", false, style), "(a{b@c!d|e\"f%g,a{b@c!d|e\"f%g) | . 1 （a{b@c!d|e\"f%g）");
  EXPECT_EQ(Scan("索引（a^）b'>c）（2）", false, style), "(a^）b>c,a^）b>c) | . 2 （a^）b'>c）");
  EXPECT_EQ(Scan("\\indexentry{a}{1}", false, style), "ERR");
  style.keyword = "";
  EXPECT_EQ(Scan("  （a）（1.2）", false, style), "(a,a) | . 1.2 （a）");
}

// The second entry of a stream, read by the path given, or by the reading
// in place alone ("GAVE UP" when it does not read it); what follows keeps it
// away from the buffer's end. Adds the line after it.
enum class Second { SCAN, REFERENCE, IN_PLACE };

std::string ScanSecond(Second path, const std::string& text, const InputStyle& style = InputStyle{}) {
  StringReader src(style.keyword + std::string(1, static_cast<char>(style.arg_open)) + "x" +
                       std::string(1, static_cast<char>(style.arg_close)) + std::string(1, static_cast<char>(style.arg_open)) +
                       "1" + std::string(1, static_cast<char>(style.arg_close)) + "\n" + text + "\n% " +
                       std::string(40, 'z'));
  NumberdReader reader = NewNumberdReader(src);
  InputOptions option;
  EntryScanner scanner(option, style);
  ScannedEntry e;
  EXPECT_EQ(scanner.Scan(reader, &e), nullptr);
  const Error* err = nullptr;
  if (path == Second::IN_PLACE) {
    int64_t line = reader.Line();
    size_t left = reader.Buffered().size();
    if (!scanner.ScanInPlace(reader, &e)) {
      // Nothing consumed.
      EXPECT_EQ(reader.Line(), line);
      EXPECT_EQ(reader.Buffered().size(), left);
      return "GAVE UP";
    }
  } else {
    err = ScanByPath(path == Second::SCAN ? Path::SCAN : Path::REFERENCE, reader, scanner, &e);
  }
  if (err == ScanSyntaxError) return "ERR";
  if (err) return "error " + err->message;
  return DumpEntry(e) + " " + std::to_string(reader.Line());
}

// Reads the second entry by each path: the reading in place, when it reads
// it, and Scan give what the reference gives.
std::string ScanSecondAlike(const std::string& text, const InputStyle& style = InputStyle{}) {
  std::string want = ScanSecond(Second::REFERENCE, text, style);
  EXPECT_EQ(ScanSecond(Second::SCAN, text, style), want) << text;
  std::string in_place = ScanSecond(Second::IN_PLACE, text, style);
  if (in_place != "GAVE UP") {
    EXPECT_EQ(in_place, want) << text;
  }
  return want;
}

// The first argument read in place is classified sixteen bytes at a time:
// every kind of byte, at every position of the first blocks and next to
// three-byte characters at every alignment, reads as it does one character
// at a time.
TEST(ScanIndexEntry, BlocksReadAsCharacters) {
  struct Insert {
    std::string bytes;
    bool kept;  // valid UTF-8 that no rule acts on: the level is the argument itself
  } inserts[] = {
      {.bytes = "中", .kept = true}, {.bytes = "\xE4\xB8", .kept = false}, {.bytes = "\xE4", .kept = false}, {.bytes = "\x80", .kept = false},
      {.bytes = "\xE4\xB8\xAD\xAD", .kept = false}, {.bytes = "\xFF", .kept = false}, {.bytes = "\xC1\xBF", .kept = false}, {.bytes = "\xEF\xBF\xBD", .kept = true},
      {.bytes = "\xED\xA0\x80", .kept = false}, {.bytes = "\xED\x9F\xBF", .kept = true}, {.bytes = "\xE0\x9F\xBF", .kept = false}, {.bytes = "\xE0\xA0\x80", .kept = true},
      {.bytes = "é", .kept = true}, {.bytes = "\xF0\x9F\x98\x80", .kept = true}, {.bytes = "\xF4\x90\x80\x80", .kept = false}, {.bytes = "\xF0\x8F\xBF\xBF", .kept = false},
      {.bytes = "!", .kept = false}, {.bytes = "@", .kept = false}, {.bytes = "|x", .kept = false}, {.bytes = "|(", .kept = false},
      {.bytes = "\"!", .kept = false}, {.bytes = "\\}", .kept = false}, {.bytes = "\\\"", .kept = false}, {.bytes = "\n", .kept = true},
      {.bytes = "{", .kept = false}, {.bytes = "}", .kept = false}, {.bytes = std::string(1, '\0'), .kept = true},
  };
  for (const Insert& x : inserts) {
    for (size_t k = 0; k < 34; ++k) {
      for (const char* around : {"", "中文字中文字", "a中文字中文字"}) {
        std::string arg = std::string(k, 'a') + around + x.bytes + "中文字中文字" + around + "b";
        std::string text = "\\indexentry{" + arg + "}{1}";
        std::string got = ScanSecondAlike(text);
        if (x.kept) {
          std::string line = x.bytes == "\n" ? "3" : "2";
          EXPECT_EQ(got, "(" + arg + "," + arg + ") | . 1 {" + arg + "} " + line) << text;
          // A line feed inside an entry is left to the reference.
          if (x.bytes != "\n") {
            EXPECT_EQ(ScanSecond(Second::IN_PLACE, text), got) << text;
          }
        }
      }
    }
  }
}

// Pages of digits are read in place without scanPage when they are short
// and no compositor or brace can stand in them.
TEST(ScanIndexEntry, DigitPagesReadInPlaceAsScanPage) {
  InputStyle plain, digit_compositor, no_compositor, digit_braces;
  digit_compositor.page_compositor = "0";
  no_compositor.page_compositor = "";
  digit_braces.arg_open = '4';
  digit_braces.arg_close = '5';
  for (const InputStyle* style : {&plain, &digit_compositor, &no_compositor, &digit_braces}) {
    std::string open(1, static_cast<char>(style->arg_open)), close(1, static_cast<char>(style->arg_close));
    for (const char* page : {"7", "007", "120", "1234567", "0012345", "12345678", "123456789012345678", "1234567890123456789", "0000000000000000001",
                             "99999999999999999999", "12-3", "1x", "", "\n1", "12a5", "3ii", "9/", "0:"}) {
      std::string text = "\\indexentry" + open + "a" + close + open + page + close;
      ScanSecondAlike(text, *style);
    }
  }
  EXPECT_EQ(ScanSecond(Second::IN_PLACE, "\\indexentry{a}{123456789012345678}"), "(a,a) | . 123456789012345678 {a} 2");
  EXPECT_EQ(ScanSecondAlike("\\indexentry{a}{99999999999999999999}"), "ERR");
  EXPECT_EQ(ScanSecond(Second::IN_PLACE, "\\indexentry4a54125", digit_braces), "(a,a) | . 12 4a5 2");
}

// The reading in place takes the ordinary entries and gives up, consuming
// nothing, on all else; what it reads, it reads as the reference does.
TEST(EntryScanner, ReadsInPlaceOnlyTheOrdinary) {
  struct Case {
    std::string text;
    bool in_place;
  } cases[] = {
      {.text = "\\indexentry{a!b@B|emph}{12}", .in_place = true},
      {.text = "  \\indexentry {数学!代数|(} \t{3-iv}", .in_place = true},
      {.text = "\\indexentry{x|)see{y}}{xiv}", .in_place = true},
      {.text = "\\indexentry{a\\\"b}{1}", .in_place = true},  // an escaped quote is text
      {.text = "\\indexentry{a\"!b}{1}", .in_place = false},    // a quote drops itself
      {.text = "\\indexentry % c\n{a}{1}", .in_place = false},
      {.text = "\\indexentry{a\nb}{1}", .in_place = false},
      {.text = "\u3000\\indexentry{a}{1}", .in_place = false},
      {.text = "\\indexentry{a||b}{1}", .in_place = false},
      {.text = "\\indexentry{a}{1a}", .in_place = false},
      {.text = "\\indexentry{a\xFF}{1}", .in_place = false},
  };
  for (const Case& c : cases) {
    std::string want = ScanSecondAlike(c.text);
    EXPECT_EQ(ScanSecond(Second::IN_PLACE, c.text), c.in_place ? want : "GAVE UP") << c.text;
  }
  // A style whose acting characters are not all ASCII is read by the
  // reference alone.
  InputStyle wide;
  wide.arg_open = U'（';
  EXPECT_FALSE(EntryScanner(InputOptions{}, wide).InPlace());
  EXPECT_TRUE(EntryScanner(InputOptions{}, InputStyle{}).InPlace());
}

TEST(ScanIndexEntry, ViewsLastUntilTheNextScan) {
  StringReader src("\\indexentry{first@F|emph}{1}\\indexentry{second!x}{2}");
  NumberdReader reader = NewNumberdReader(src);
  InputOptions option;
  InputStyle style;
  ScannedEntry e;
  ASSERT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
  EXPECT_EQ(DumpLevels(e.level), "(first,F)");
  ASSERT_EQ(ScanIndexEntry(reader, option, style, &e), nullptr);
  EXPECT_EQ(DumpLevels(e.level), "(second,second)(x,x)");
  EXPECT_EQ(e.page.encap, "");
  EXPECT_EQ(e.input, "{second!x}");
  EXPECT_EQ(ScanIndexEntry(reader, option, style, &e), EndOfData);
}

}  // namespace
}  // namespace hanzisorter
