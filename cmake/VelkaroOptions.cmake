# Compiler flags shared by every target.
add_library(velkaro_options INTERFACE)
target_compile_options(velkaro_options INTERFACE
  -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>
)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # At -O3, g++ 12 warns inside libstdc++'s own string, memcpy and expected code
  # (bounds it cannot reach) and about coroutine frames it frees itself,
  # where nothing is wrong. The lower levels of the other builds keep these
  # diagnostics on.
  target_compile_options(velkaro_options INTERFACE
    "$<$<CONFIG:Release>:-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict;-Wno-array-bounds;-Wno-maybe-uninitialized;-Wno-free-nonheap-object>")
endif()
target_compile_definitions(velkaro_options INTERFACE
  ASIO_NO_DEPRECATED
  ASIO_HAS_CO_AWAIT=1
  ASIO_HAS_STD_COROUTINE=1
  # Blocks each runtime thread keeps for reuse, per kind (handlers, coroutine
  # frames, cancellation slots, parallel groups). With Asio's default of 2 a
  # coroutine write racing its time limit allocates several times per frame;
  # with 8 still about 5 times, as blocks of other sizes are thrown out.
  # Every target must agree on it: it sets the layout of Asio's per-thread
  # record.
  ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=32
  VELKARO_VERSION="${PROJECT_VERSION}"
)
if(VELKARO_SHARED_LIBS)
  # Position-independent code everywhere, programs too: every target then
  # compiles with the flags of the shared precompiled header and reuses it.
  target_compile_options(velkaro_options INTERFACE -fPIC)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang-14 with libstdc++ 12: coroutines are there, asio needs to be told.
  target_compile_options(velkaro_options INTERFACE -Wno-unused-command-line-argument)
endif()
# VELKARO_SANITIZE: ON (or "address") for the address and undefined-behaviour
# sanitizers, "thread" for the thread sanitizer.
# The code that only drives the product (tests, tools, benchmarks: targets
# whose property VELKARO_TEST_SIDE is set, see cmake/VelkaroSharedPch.cmake)
# compiles at -O0 in the sanitizer trees: a test unit's optimisation costs
# about a fifth of its compile time and buys nothing the tests need, while the
# product's libraries keep the tree's own level.
set(test_side "$<BOOL:$<TARGET_PROPERTY:VELKARO_TEST_SIDE>>")
if(VELKARO_SANITIZE)
  target_compile_options(velkaro_options INTERFACE "$<${test_side}:-O0>")
endif()
if(VELKARO_SANITIZE STREQUAL "thread")
  # -Wno-tsan: the standard library's fences in Asio's headers are not
  # modelled by the thread sanitizer, and g++ warns at every use; the
  # sanitizer still sees the atomics around them.
  target_compile_options(velkaro_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(velkaro_options INTERFACE -fsanitize=thread)
elseif(VELKARO_SANITIZE)
  # The product's libraries and programs get the address sanitizer with its
  # stack-scope checks and the undefined-behaviour sanitizer. The test side
  # keeps the address sanitizer's heap and stack checks but leaves out the
  # other two, which together make a heavy file compile about 40% longer; the
  # product code those programs call is checked in full in its own libraries.
  target_compile_options(velkaro_options INTERFACE
    "$<${test_side}:-fsanitize=address;-fno-sanitize-address-use-after-scope>"
    "$<$<NOT:${test_side}>:-fsanitize=address$<COMMA>undefined;-fno-sanitize-recover=undefined>"
    -fno-omit-frame-pointer)
  target_link_options(velkaro_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELKARO_FUZZ)
  # The libraries under test are compiled with coverage and the sanitizers
  # too, so the fuzzers see their branches; only the fuzzers link the driver.
  # clang 14 cannot emit the function-type check for coroutine frames ("Cannot
  # represent a difference across sections"), so that one check is left out.
  target_compile_options(velkaro_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                   -fno-sanitize=function -fno-omit-frame-pointer)
  target_link_options(velkaro_options INTERFACE -fsanitize=address,undefined)
endif()
