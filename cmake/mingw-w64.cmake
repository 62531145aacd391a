# Cross-compiling for 64-bit Windows with mingw-w64 (posix threads model, so
# std::thread and std::mutex work), every program linked statically, Wine
# running the test programs.
#
# Libraries built for Windows come from the folder scripts/windows-deps
# fills (VELKARO_WINDOWS_DEPS, or the environment variable of that name).
# Header-only libraries are reached through a folder of symlinks to their
# Debian headers; /usr/include itself is never on the include path, since the
# Linux C library headers there must not mix with mingw's.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKARO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKARO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKARO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKARO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELKARO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELKARO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VELKARO_WINDOWS_DEPS)
  if(DEFINED ENV{VELKARO_WINDOWS_DEPS})
    set(VELKARO_WINDOWS_DEPS $ENV{VELKARO_WINDOWS_DEPS})
  else()
    message(FATAL_ERROR "VELKARO_WINDOWS_DEPS is not set: run scripts/windows-deps and pass the "
                        "folder it prints")
  endif()
endif()
# try_compile projects re-read this file; they need the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELKARO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${VELKARO_MINGW_TRIPLE} ${VELKARO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_PREFIX_PATH ${VELKARO_WINDOWS_DEPS})
set(OPENSSL_ROOT_DIR ${VELKARO_WINDOWS_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)

# The symlink folder is made by scripts/windows-deps; -isystem keeps the
# libraries' own warnings out of the build.
set(VELKARO_HEADER_ONLY_DIR ${VELKARO_WINDOWS_DEPS}/header-only)
set(CMAKE_C_FLAGS_INIT "-isystem ${VELKARO_HEADER_ONLY_DIR}")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${VELKARO_HEADER_ONLY_DIR}")
# Windows 10 APIs (per-monitor DPI, SetThreadDescription) are in reach.
string(APPEND CMAKE_CXX_FLAGS_INIT " -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DNOMINMAX")

# No DLLs beside the programs: the C and C++ runtimes and winpthread are
# linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine through a wrapper that starts a program again when Wine itself failed
# to start it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run
    CACHE FILEPATH "Runs the Windows programs")
# Test lists are read from the programs when CTest starts, not at build
# time: a build then needs no running Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
