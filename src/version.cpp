/*
 * Defines the author text and the version, which is "devel" unless the build defines
 * HANZISORTER_VERSION.
 */
#include "version.h"

#ifndef HANZISORTER_VERSION
#define HANZISORTER_VERSION "devel"
#endif

namespace hanzisorter {

const char* const Version = HANZISORTER_VERSION;
const char* const ProgramAuthor = "hanzisorter contributors";

}  // namespace hanzisorter
