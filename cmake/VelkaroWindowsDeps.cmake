# The Windows build's libraries (see cmake/mingw-w64.cmake): fmt, spdlog,
# mimalloc and OpenSSL as the static libraries scripts/windows-deps built.

find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)

# Static OpenSSL needs the system libraries it calls.
foreach(lib OpenSSL::Crypto OpenSSL::SSL)
  set_property(TARGET ${lib} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
endforeach()

# A static mimalloc cannot take over malloc on Windows; operator new and
# delete still go to it (mimalloc_new_delete.cpp).
find_package(mimalloc REQUIRED)
if(TARGET mimalloc-static AND NOT TARGET mimalloc)
  add_library(mimalloc INTERFACE IMPORTED)
  target_link_libraries(mimalloc INTERFACE mimalloc-static)
endif()

# libspng, static, over mingw's zlib (PNG images on the clipboard).
find_library(VELKARO_SPNG_LIBRARY spng)
find_package(ZLIB)
if(VELKARO_SPNG_LIBRARY AND ZLIB_FOUND)
  add_library(spng::spng STATIC IMPORTED)
  set_target_properties(spng::spng PROPERTIES IMPORTED_LOCATION ${VELKARO_SPNG_LIBRARY}
                                              INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
  target_link_libraries(spng::spng INTERFACE ZLIB::ZLIB)
endif()

# brotli's decoder, static: the embedded page's streams.
find_library(VELKARO_BROTLIDEC_LIBRARY NAMES brotlidec-static brotlidec)
find_library(VELKARO_BROTLICOMMON_LIBRARY NAMES brotlicommon-static brotlicommon)
find_path(VELKARO_BROTLI_INCLUDE_DIR brotli/decode.h)
if(VELKARO_BROTLIDEC_LIBRARY AND VELKARO_BROTLICOMMON_LIBRARY AND VELKARO_BROTLI_INCLUDE_DIR)
  add_library(Brotli::decoder INTERFACE IMPORTED GLOBAL)
  target_link_libraries(Brotli::decoder INTERFACE ${VELKARO_BROTLIDEC_LIBRARY}
                                                  ${VELKARO_BROTLICOMMON_LIBRARY})
  target_include_directories(Brotli::decoder INTERFACE ${VELKARO_BROTLI_INCLUDE_DIR})
endif()
