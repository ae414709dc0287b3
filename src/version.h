// The program's own texts, shown in the version line and the usage text.
#pragma once

namespace hanzisorter {

extern const char* const Version;
extern const char* const Revision;  // "<short commit> (<date>)", set by the build
extern const char* const ProgramAuthor;

}  // namespace hanzisorter
