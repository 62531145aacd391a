#include "runtime/rw_lock.hpp"

#include <string>

#include <gtest/gtest.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async_test.hpp"
#include "runtime/queue.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;

TEST(RwLock, ReadersShareAndAWaitingWriterBlocksLaterReaders) {
  asio::io_context io;
  RwLock<int> lock(0);
  std::vector<std::string> order;
  auto first_reader = lock.try_read();
  ASSERT_TRUE(first_reader);
  auto second_reader = lock.try_read();
  ASSERT_TRUE(second_reader) << "readers share the lock";

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto w = co_await lock.write();
        order.push_back("writer");
        *w = 1;
      },
      asio::detached);
  drain(io);
  // A stream of readers arriving after the writer must queue behind it.
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto r = co_await lock.read();
          order.push_back("reader" + std::to_string(i) + "=" + std::to_string(*r));
        },
        asio::detached);
  }
  drain(io);
  EXPECT_FALSE(lock.try_read()) << "a new reader may not overtake the waiting writer";
  EXPECT_TRUE(order.empty());
  first_reader.reset();
  drain(io);
  EXPECT_TRUE(order.empty()) << "the writer waits for every reader";
  second_reader.reset();
  drain(io);
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader0=1", "reader1=1", "reader2=1"}));
}

TEST(RwLock, WaitersAreServedInArrivalOrder) {
  asio::io_context io;
  AsyncMutex<std::vector<int>> mutex;
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  for (int i = 0; i < 5; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto g = co_await mutex.lock();
          g->push_back(i);
        },
        asio::detached);
    drain(io);
  }
  held.reset();
  drain(io);
  auto g = mutex.try_lock();
  ASSERT_TRUE(g);
  EXPECT_EQ(**g, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RwLock, CancelledWriterLetsTheReadersBehindItIn) {
  asio::io_context io;
  RwLock<int> lock(0);
  auto reader = lock.try_read();
  asio::cancellation_signal cancel;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { auto w = co_await lock.write(); },
      asio::bind_cancellation_slot(cancel.slot(), asio::detached));
  bool later_reader = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto r = co_await lock.read();
        later_reader = true;
      },
      asio::detached);
  drain(io);
  EXPECT_FALSE(later_reader);
  cancel.emit(asio::cancellation_type::terminal);
  drain(io);
  EXPECT_TRUE(later_reader);
}

TEST(RwLock, AGuardKeepsItsValueAndTheLockAliveAfterTheLockIsGone) {
  std::optional<RwLock<std::string>::WriteGuard> writer;
  std::optional<RwLock<std::string>::ReadGuard> reader;
  {
    auto lock = std::make_unique<RwLock<std::string>>("before");
    auto taken = lock->try_write();
    ASSERT_TRUE(taken);
    writer.emplace(std::move(*taken));
  }
  **writer = "written after the lock went";
  EXPECT_EQ(**writer, "written after the lock went");
  writer.reset();
  {
    auto lock = std::make_unique<RwLock<std::string>>("kept");
    auto taken = lock->try_read();
    ASSERT_TRUE(taken);
    reader.emplace(std::move(*taken));
  }
  EXPECT_EQ(reader->operator*(), "kept");
  EXPECT_EQ((*reader)->size(), 4u);
  reader.reset();
}

TEST(RwLock, CountsStayExactUnderManyThreads) {
  Runtime rt(4);
  RwLock<long> lock(0);
  constexpr int kTasks = 16, kEach = 500;
  auto run = [&]() -> asio::awaitable<void> {
    auto [tx, rx] = unbounded_queue<int>();
    for (int t = 0; t < kTasks; ++t) {
      spawn(
          rt.executor(),
          [](RwLock<long>& lock, Sender<int> done) -> asio::awaitable<void> {
            for (int i = 0; i < kEach; ++i) {
              {
                auto r = co_await lock.read();
                (void)*r;
              }
              auto w = co_await lock.write();
              *w += 1;
            }
            done.try_send(1);
          }(lock, tx),
          "writer");
    }
    tx.reset();
    while (co_await rx.receive()) {
    }
  };
  rt.block_on(run());
  EXPECT_EQ(**lock.try_read(), kTasks * kEach);
}

}  // namespace
}  // namespace velkaro::runtime
