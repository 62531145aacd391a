// Work handed to the runtime from threads that do not run it, and from its
// own threads: all of it runs, once, on the executor it was given, in the
// order each thread gave it; and a runtime with nothing handed over still
// runs out of work.

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/outside_post.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::runtime {
namespace {

using namespace std::chrono_literals;

// What each poster's work saw: its numbers in the order they ran, and
// whether each ran on the strand it was given.
struct Seen {
  std::mutex mu;
  std::vector<std::vector<int>> order;
  std::atomic<int> off_strand{0};
  std::atomic<int> done{0};
};

// Waits (with a generous limit) until `n` pieces of work have run.
bool wait_for(const Seen& seen, int n) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen.done.load() < n && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return seen.done.load() == n;
}

TEST(OutsidePost, WorkFromOtherThreadsRunsOnceOnItsStrandInEachPostersOrder) {
  constexpr int kPosters = 4;
  constexpr int kEach = 5000;
  // Threads of the runtime and posters take turns on few processors, or
  // run side by side on many.
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Runtime rt(threads);
    auto strand = asio::make_strand(rt.io());
    Seen seen;
    seen.order.resize(kPosters);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          defer_from_any_thread(strand, [&, p, i] {
            if (!strand.running_in_this_thread()) ++seen.off_strand;
            {
              std::lock_guard lock(seen.mu);
              seen.order[p].push_back(i);
            }
            ++seen.done;
          });
          // Now and then the runtime goes to sleep between two posts.
          if (i % 512 == 0) std::this_thread::sleep_for(200us);
        }
      });
    }
    for (auto& t : posters) t.join();
    ASSERT_TRUE(wait_for(seen, kPosters * kEach));
    EXPECT_EQ(seen.off_strand.load(), 0);
    std::lock_guard lock(seen.mu);
    for (int p = 0; p < kPosters; ++p) {
      ASSERT_EQ(seen.order[p].size(), static_cast<std::size_t>(kEach));
      for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen.order[p][i], i) << "poster " << p;
    }
  }
}

TEST(OutsidePost, FromARuntimeThreadTheWorkRunsAfterTheCurrentHandler) {
  Runtime rt(2);
  auto strand = asio::make_strand(rt.io());
  std::promise<std::vector<int>> result;
  asio::post(strand, [&] {
    auto steps = std::make_shared<std::vector<int>>();
    defer_from_any_thread(strand, [&, steps] {
      steps->push_back(2);
      result.set_value(*steps);
    });
    steps->push_back(1);
  });
  auto got = result.get_future();
  ASSERT_EQ(got.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(got.get(), (std::vector<int>{1, 2}));
}

TEST(OutsidePost, ARuntimeThatWasHandedWorkStillRunsOutOfWork) {
  Runtime rt(2);
  Seen seen;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) defer_from_any_thread(rt.executor(), [&] { ++seen.done; });
  });
  poster.join();
  ASSERT_TRUE(wait_for(seen, 100));
  EXPECT_TRUE(rt.wind_down(20s));
}

}  // namespace
}  // namespace velkaro::runtime
