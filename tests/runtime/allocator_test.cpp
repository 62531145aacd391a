#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#if VELKARO_HAS_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

TEST(GlobalAllocator, NewMallocAndContainersAllocateFromMimalloc) {
#if VELKARO_HAS_MIMALLOC
  auto* block = new int(42);
  EXPECT_TRUE(mi_is_in_heap_region(block));
  delete block;

#ifndef _WIN32
  // A static mimalloc takes over malloc only on Linux; on Windows the C
  // runtime's malloc stays.
  void* raw = std::malloc(1000);
  EXPECT_TRUE(mi_is_in_heap_region(raw));
  std::free(raw);
#endif

  std::string text(4096, 'x');
  EXPECT_TRUE(mi_is_in_heap_region(text.data()));
#else
  GTEST_SKIP() << "sanitizer builds use the sanitizer's allocator";
#endif
}

}  // namespace
