# One precompiled header per build tree.
#
# The runtime compiles the heavy headers (Asio, spdlog, the standard library)
# once; every other target that links the runtime, directly or through other
# libraries, reuses that header instead of compiling its own copy. All targets
# of a tree share the flags of velkaro_options, so one header fits them all.
# Call velkaro_share_runtime_pch() once, after every folder has been added.

# Every target defined in `dir` and the folders below it.
function(_velkaro_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _velkaro_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Sets `out` to TRUE when `target` links velkaro_runtime, directly or not.
# Answers are remembered in global properties, which also ends cycles.
function(_velkaro_links_runtime target out)
  get_property(known GLOBAL PROPERTY _velkaro_runtime_link_${target} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY _velkaro_runtime_link_${target})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _velkaro_runtime_link_${target} FALSE)

  get_target_property(type ${target} TYPE)
  set(libs)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND libs ${direct})
    endif()
  endif()
  get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
  if(usage)
    list(APPEND libs ${usage})
  endif()

  set(answer FALSE)
  foreach(lib IN LISTS libs)
    # A static library's private links appear as $<LINK_ONLY:name>.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" lib "${lib}")
    if(lib STREQUAL "velkaro_runtime")
      set(answer TRUE)
      break()
    endif()
    if(TARGET ${lib})
      get_target_property(imported ${lib} IMPORTED)
      if(NOT imported)
        _velkaro_links_runtime(${lib} below)
        if(below)
          set(answer TRUE)
          break()
        endif()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _velkaro_runtime_link_${target} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# True for the targets of the folders whose code only drives the product:
# tests, tools and benchmarks.
function(_velkaro_test_side target out)
  get_target_property(dir ${target} SOURCE_DIR)
  if(dir MATCHES "^${CMAKE_SOURCE_DIR}/(tests|tools|bench)(/|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# A header precompiled with the test side's flags, for the targets given:
# an object library that is nothing but that header. `libs` are linked so
# that the header sees the same definitions as the targets that reuse it.
function(_velkaro_test_side_header name libs headers)
  set(anchor ${CMAKE_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// Holds a precompiled header of the test side.\n")
  add_library(${name} OBJECT ${anchor})
  target_link_libraries(${name} PRIVATE ${libs})
  set_property(TARGET ${name} PROPERTY VELKARO_TEST_SIDE ON)
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

function(velkaro_share_runtime_pch)
  if(NOT TARGET velkaro_runtime)
    return()
  endif()
  _velkaro_targets_below(${CMAKE_SOURCE_DIR} targets)
  get_target_property(runtime_headers velkaro_runtime PRECOMPILE_HEADERS)
  # In the sanitizer trees the test side compiles with flags of its own
  # (cmake/VelkaroOptions.cmake), so it shares headers precompiled with those
  # flags.
  set(test_pch)
  if(VELKARO_SANITIZE)
    foreach(target IN LISTS targets)
      _velkaro_test_side(${target} side)
      if(side)
        set_property(TARGET ${target} PROPERTY VELKARO_TEST_SIDE ON)
      endif()
    endforeach()
    if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
      _velkaro_test_side_header(velkaro_test_side_pch velkaro_runtime "${runtime_headers}")
      set(test_pch velkaro_test_side_pch)
    endif()
  endif()
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  # The test programs (velkaro_test() marks them) also share GoogleTest's and
  # GoogleMock's headers, which cost each test unit about three seconds to
  # parse.
  set(gtest_pch)
  if(TARGET velkaro_test_support)
    _velkaro_test_side_header(velkaro_gtest_pch
                              "velkaro_runtime;GTest::gmock;GTest::gtest;velkaro_options"
                              "${runtime_headers};<gtest/gtest.h>;<gmock/gmock.h>")
    set(gtest_pch velkaro_gtest_pch)
  endif()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # A shared library is compiled with a macro of its own name, which would
    # make the header precompiled for one library unusable for every other.
    # Nothing reads those macros: symbols are exported by default here.
    if(type STREQUAL "SHARED_LIBRARY")
      set_property(TARGET ${target} PROPERTY DEFINE_SYMBOL "")
    endif()
    if(target MATCHES "^(velkaro_runtime|velkaro_test_side_pch|velkaro_gtest_pch)$")
      continue()
    endif()
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    _velkaro_links_runtime(${target} links)
    if(NOT links)
      continue()
    endif()
    get_target_property(side ${target} VELKARO_TEST_SIDE)
    get_target_property(gtest ${target} VELKARO_GTEST_PROGRAM)
    if(gtest AND gtest_pch)
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${gtest_pch})
    elseif(side AND test_pch)
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${test_pch})
    else()
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM velkaro_runtime)
    endif()
  endforeach()
endfunction()
