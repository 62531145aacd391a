# Unity batches: the test programs' (tests/CMakeLists.txt), the project's
# libraries' and the tools'.
#
# The files of one folder pull the same heavy headers (Asio, OpenSSL, the
# coroutine machinery) and instantiate the same templates; compiled eight at a
# time as one unit, they do that work once, which roughly halves the compile
# time of the heavy folders. Batches hold files of one folder only, in the
# order the library lists them, and stay small enough that a change rebuilds
# little.
#
# CMake's own unity build names each file by its absolute path, so a batch's
# text, and with it the compiler cache's key, would differ in every clone.
# These batches name the files relative to src/, which every library has on
# its include path, and a tool's relative to its own folder.
#
# Files that cannot share a unit stay on their own: the X11 and Windows layers,
# whose system headers define macros (Status, None, Bool, min, max, ...) that
# break the code of the files beside them, and any file whose folder marks it
# with the source property VELKARO_NO_UNITY.
# Call velkaro_unity_libraries() once, after every folder has been added
# (it uses _velkaro_targets_below from VelkaroSharedPch).

option(VELKARO_UNITY_LIBRARIES "Compile the project's libraries in unity batches" ON)
# Batches hold eight files: the files of a folder instantiate much the same
# Asio and coroutine code, which a batch compiles once, and every tree builds
# them again. Two library batches of four took a third longer to compile than
# the one batch of eight, and two test batches of four a tenth longer. In a
# batch the test files see each other's helpers, so two files of one program
# give theirs different names or share them in a header: otherwise an
# overload from the other file may be chosen without a word, as a
# (string, bool) helper once was over a (string, string) one for a call with
# two string literals.
set(VELKARO_UNITY_BATCH_SIZE 8)
set(VELKARO_UNITY_LIBRARY_BATCH_SIZE 8)

# velkaro_unity_write_batches(<out var> <batch folder> <root> <files...>):
# writes the absolute `files`, in order, into batches of up to
# VELKARO_UNITY_BATCH_SIZE (unity_0.cpp, unity_1.cpp, ... in the batch folder),
# each including its files by their path relative to `root`, which must be on
# the include path; sets <out var> to the batches.
function(velkaro_unity_write_batches out_var batch_dir root)
  set(batches)
  set(batch)
  set(count 0)
  set(index 0)
  foreach(abs IN LISTS ARGN ITEMS "")
    if(abs)
      file(RELATIVE_PATH rel ${root} ${abs})
      string(APPEND batch "#include \"${rel}\"\n")
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL VELKARO_UNITY_BATCH_SIZE OR NOT abs))
      set(batch_file ${batch_dir}/unity_${index}.cpp)
      # Written only when it changes, so a new configure rebuilds nothing.
      file(CONFIGURE OUTPUT ${batch_file} CONTENT "${batch}" @ONLY)
      list(APPEND batches ${batch_file})
      set(batch)
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set(${out_var} ${batches} PARENT_SCOPE)
endfunction()

# Sets `out` to TRUE when `file` (absolute) must be compiled alone.
function(_velkaro_unity_alone target file out)
  set(alone FALSE)
  if(file MATCHES "/(x11|windows)/" OR file MATCHES "_(x11|windows)[^/]*\\.cpp$")
    set(alone TRUE)
  else()
    get_source_file_property(marked ${file} TARGET_DIRECTORY ${target} VELKARO_NO_UNITY)
    if(marked)
      set(alone TRUE)
    endif()
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()

# Replaces the C++ files of `target` below `src_root` with batches of up to
# VELKARO_UNITY_LIBRARY_BATCH_SIZE files of one folder. The batches name the
# files relative to `src_root`, which must be on the target's include path.
function(_velkaro_unity_library target src_root)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)

  # Folder by folder, in the order their first file appears.
  set(folders)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR ${target_dir})
    if(NOT abs MATCHES "^${src_root}/")
      continue()
    endif()
    _velkaro_unity_alone(${target} ${abs} alone)
    if(alone)
      continue()
    endif()
    get_filename_component(folder "${abs}" DIRECTORY)
    file(RELATIVE_PATH folder ${src_root} ${folder})
    if(folder STREQUAL "")
      set(folder .)
    endif()
    if(NOT folder IN_LIST folders)
      list(APPEND folders ${folder})
      string(MAKE_C_IDENTIFIER "${folder}" key)
      set(files_${key})
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND files_${key} ${abs})
  endforeach()

  set(batches)
  set(included)
  foreach(folder IN LISTS folders)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(LENGTH files_${key} count)
    if(count LESS 2)
      continue()
    endif()
    set(VELKARO_UNITY_BATCH_SIZE ${VELKARO_UNITY_LIBRARY_BATCH_SIZE})
    velkaro_unity_write_batches(written ${CMAKE_BINARY_DIR}/unity/${target}/${folder} ${src_root}
                                ${files_${key}})
    list(APPEND batches ${written})
    list(APPEND included ${files_${key}})
  endforeach()
  if(NOT batches)
    return()
  endif()
  set_source_files_properties(${included} TARGET_DIRECTORY ${target}
                              PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A batch includes the files, so g++ takes their anonymous namespaces for
    # a header's and warns about every coroutine frame and template
    # instantiated with a type from one.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# The tools' programs and libraries compile in batches too, each of its own
# folder (named relative to it): the test trees build every tool that a test
# starts, and their files pull the same heavy headers as the libraries'.
function(velkaro_unity_libraries)
  if(NOT VELKARO_UNITY_LIBRARIES)
    return()
  endif()
  _velkaro_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    if((type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
       AND dir MATCHES "^${CMAKE_SOURCE_DIR}/src(/|$)")
      _velkaro_unity_library(${target} ${CMAKE_SOURCE_DIR}/src)
    elseif(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY)$"
           AND dir MATCHES "^${CMAKE_SOURCE_DIR}/tools/")
      target_include_directories(${target} PRIVATE ${dir})
      _velkaro_unity_library(${target} ${dir})
    endif()
  endforeach()
endfunction()
