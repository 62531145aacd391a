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
