# Writes the source revision ("<short commit> (<date>)") into OUT, touching it
# only when the text changes, so that builds stay incremental.
execute_process(
  COMMAND git -C "${SRC}" log -1 --date=short "--format=%h (%cd)"
  OUTPUT_VARIABLE rev OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR rev STREQUAL "")
  set(rev "unknown (unknown)")
endif()
set(text "// Made by the build from git; not kept in the source tree.\n#include \"version.h\"\nnamespace hanzisorter {\nconst char* const Revision = \"${rev}\";\n}\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
