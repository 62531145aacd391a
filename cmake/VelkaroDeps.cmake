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

# brotli: the web page's files are embedded as brotli streams, decoded by the
# desktop program (Brotli::decoder) and made by a generator of the build
# (Brotli::encoder). The Windows build's come from VelkaroWindowsDeps.
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BROTLI_DEC REQUIRED IMPORTED_TARGET GLOBAL libbrotlidec)
  pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
  add_library(Brotli::decoder INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Brotli::decoder INTERFACE PkgConfig::BROTLI_DEC)
  add_library(Brotli::encoder INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Brotli::encoder INTERFACE PkgConfig::BROTLI_ENC)
endif()

if(VELKARO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELKARO_BUILD_BENCH AND NOT VELKARO_FUZZ)
  find_package(benchmark QUIET)
endif()
