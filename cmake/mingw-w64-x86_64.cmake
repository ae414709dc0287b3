# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# threads variant, for std::thread and std::mutex):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HANZISORTER_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HANZISORTER_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HANZISORTER_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${HANZISORTER_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${HANZISORTER_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# One .exe with no DLL beside it: the C and C++ runtimes and winpthreads
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The test programs run under wine (Debian's wine64 keeps it out of PATH).
find_program(HANZISORTER_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(HANZISORTER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HANZISORTER_WINE})
endif()
