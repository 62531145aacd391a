#include "daemon/virtual_files/strong_count.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velkaro::daemon::virtual_files {
namespace {

TEST(StrongCountTest, AWeakHolderGetsAReferenceOnlyWhileOneIsHeld) {
  StrongCount count;
  EXPECT_EQ(count.value(), 1u);
  EXPECT_EQ(count.add(), 2u);
  EXPECT_TRUE(count.try_add());
  EXPECT_EQ(count.release(), 2u);
  EXPECT_EQ(count.release(), 1u);
  EXPECT_EQ(count.release(), 0u);
  EXPECT_FALSE(count.try_add());
  EXPECT_EQ(count.value(), 0u);
}

TEST(StrongCountTest, ResolvingWhileTheLastHolderLetsGoNeverRevivesTheObject) {
  // Threads resolve and let go again while the creator drops its reference:
  // exactly one release reaches 0, and no resolve succeeds once it has.
  for (int round = 0; round < 50; ++round) {
    StrongCount count;
    std::atomic<bool> destroyed = false;
    std::atomic<int> zeros = 0;
    std::atomic<int> revived = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> resolvers;
    for (int t = 0; t < 4; ++t) {
      resolvers.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
          const bool was_destroyed = destroyed;
          if (!count.try_add()) continue;
          if (was_destroyed) ++revived;
          if (count.release() == 0) {
            ++zeros;
            destroyed = true;
          }
        }
      });
    }
    go = true;
    std::this_thread::yield();
    if (count.release() == 0) {
      ++zeros;
      destroyed = true;
    }
    for (auto& r : resolvers) r.join();
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(revived, 0);
    EXPECT_EQ(count.value(), 0u);
  }
}

}  // namespace
}  // namespace velkaro::daemon::virtual_files
