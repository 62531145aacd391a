# Libraries from Debian's packages. Header-only ones are plain include paths.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
if(WIN32)
  # Cross-built by scripts/windows-deps.
  include(VelkaroWindowsDeps)
else()
  find_package(fmt REQUIRED)
  find_package(spdlog REQUIRED)
endif()

if(NOT WIN32)
  find_package(mimalloc REQUIRED)
endif()

if(VELKARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELKARO_BUILD_BENCH AND NOT VELKARO_FUZZ)
  find_package(benchmark QUIET)
endif()
