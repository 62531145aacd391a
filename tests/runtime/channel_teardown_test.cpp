// Tearing an io_context down destroys what is still queued on it, and a
// strand whose service is already shut down destroys a handler posted to it
// on the spot, inside the post. Channels wake their waiters by posting while
// they hold their mutex. When the frame destroyed first owns one end of a
// channel, and the coroutine its end wakes waits on such a strand owning the
// other end, that coroutine's frame is destroyed inside the wake-up and comes
// back to the same channel: the teardown must not deadlock on itself.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "async_test.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"
#include "runtime/select.hpp"

namespace velkaro::runtime {
namespace {

using velkaro::testing::drain;
using Strand = asio::strand<asio::io_context::executor_type>;

// Started on `io` but never run: the teardown destroys its frame, and `end`
// with it.
template <typename End>
void never_run(asio::io_context& io, End end) {
  asio::co_spawn(
      io,
      [end = std::move(end)]() mutable -> asio::awaitable<void> {
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      },
      asio::detached);
}

// Held by every parked coroutine's frame, to tell that the teardown
// destroyed them all rather than leaving one behind.
using Alive = std::shared_ptr<int>;

// Parks `wait` on `strand`, its frame owning `end`.
template <typename End, typename Wait>
void park_on(asio::io_context& io, Strand& strand, const Alive& alive, End end, Wait wait) {
  asio::co_spawn(
      strand,
      [alive, end = std::move(end), wait]() mutable -> asio::awaitable<void> {
        co_await wait(end);
      },
      asio::detached);
  drain(io);
}

// Parks `wait` owning `end`, then leaves `other` to the teardown.
template <typename End, typename Other, typename Wait>
void park_then_drop(asio::io_context& io, Strand& strand, const Alive& alive, End end, Other other,
                    Wait wait) {
  park_on(io, strand, alive, std::move(end), wait);
  never_run(io, std::move(other));
}

asio::awaitable<void> receive_one(Receiver<int>& rx) { co_await rx.receive(); }

struct TeardownCase {
  const char* name;
  std::function<void(asio::io_context&, Strand&, const Alive&)> start;
};

TEST(ChannelTeardown, AWakeUpThatDestroysTheOtherEndDoesNotDeadlock) {
  const TeardownCase cases[] = {
      {"the receiver closes the queue under a sender waiting for room",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto [tx, rx] = bounded_queue<int>(1);
         ASSERT_EQ(tx.try_send(0), TrySend::kSent);
         park_then_drop(io, strand, alive, std::move(tx), std::move(rx),
                        [](Sender<int>& tx) -> asio::awaitable<void> { co_await tx.send(1); });
       }},
      {"the last sender leaves under a waiting receiver",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto [tx, rx] = unbounded_queue<int>();
         park_then_drop(io, strand, alive, std::move(rx), std::move(tx), receive_one);
       }},
      {"the last sender leaves under a receiver waiting in a select",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto [tx, rx] = unbounded_queue<int>();
         park_then_drop(io, strand, alive, std::move(rx), std::move(tx),
                        [](Receiver<int>& rx) -> asio::awaitable<void> {
                          auto branch = on_receive(rx);
                          co_await select(SelectOrder::kFixed, branch);
                        });
       }},
      {"the one-shot sender is dropped under a waiting receiver",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto [tx, rx] = oneshot<int>();
         park_then_drop(
             io, strand, alive, std::move(rx), std::move(tx),
             [](OneshotReceiver<int>& rx) -> asio::awaitable<void> { co_await rx.receive(); });
       }},
      {"the last broadcast sender leaves under a waiting receiver",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto tx = broadcast_channel<int>(4);
         auto rx = tx.subscribe();
         park_then_drop(
             io, strand, alive, std::move(rx), std::move(tx),
             [](BroadcastReceiver<int>& rx) -> asio::awaitable<void> { co_await rx.receive(); });
       }},
      {"a wake-up that destroys the end of another queue, whose wake-up does the same",
       [](asio::io_context& io, Strand& strand, const Alive& alive) {
         auto [tx1, rx1] = unbounded_queue<int>();
         auto [tx2, rx2] = unbounded_queue<int>();
         park_on(io, strand, alive, std::move(rx2), receive_one);
         park_then_drop(io, strand, alive, std::pair(std::move(rx1), std::move(tx2)),
                        std::move(tx1), [](auto& ends) { return receive_one(ends.first); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> torn_down;
    auto done = torn_down.get_future();
    auto alive = std::make_shared<int>();
    std::thread teardown([&] {
      {
        asio::io_context io;
        auto strand = asio::make_strand(io);
        c.start(io, strand, alive);
      }
      torn_down.set_value();
    });
    // A deadlocked thread cannot be joined, so the test ends the process.
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the teardown deadlocked";
      std::_Exit(1);
    }
    teardown.join();
    EXPECT_EQ(alive.use_count(), 1) << "a parked coroutine outlived its io_context";
  }
}

}  // namespace
}  // namespace velkaro::runtime
