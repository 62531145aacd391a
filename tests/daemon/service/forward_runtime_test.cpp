// The routing task on the daemon's multi-threaded runtime, fed from another
// thread as the capture bridge feeds it.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "forward_fixture.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::service::forward::testing {
namespace {

using namespace std::chrono_literals;

// Frames as the client would read them, from whichever thread writes.
struct Received {
  std::mutex mu;
  std::vector<std::string> messages;
  // While set, a write waits: a client that stopped reading.
  std::atomic<bool> stalled = false;
  std::size_t size() {
    std::lock_guard lock(mu);
    return messages.size();
  }
};

class SharedStream final : public network::LinkStream {
 public:
  explicit SharedStream(std::shared_ptr<Received> r) : r_(std::move(r)) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    while (r_->stalled.load()) {
      asio::steady_timer wait(co_await asio::this_coro::executor, 1ms);
      std::error_code ec;
      co_await wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return fail("the write was stopped");
    }
    auto m = core::protocol::decode_message(bytes.subspan(4));
    std::lock_guard lock(r_->mu);
    r_->messages.push_back(m ? describe_message(*m) : "undecodable");
    co_return Result<void>{};
  }
  void cancel() override {}

 private:
  std::shared_ptr<Received> r_;
};

bool wait_until(const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The routing task on a runtime of four threads, with a client bravo whose
// link writes on a strand of its own.
struct RuntimeRouting {
  runtime::Runtime rt{4};
  std::shared_ptr<Received> received = std::make_shared<Received>();
  SharedState state = share_state(routing_state());
  network::ClientTable clients = network::new_client_table();
  network::PeerLink link = network::spawn_link(asio::make_strand(rt.executor()),
                                               std::make_unique<SharedStream>(received));
  runtime::BroadcastSender<core::platform::CapturedEvent> items =
      runtime::broadcast_channel<core::platform::CapturedEvent>(1000);
  runtime::WatchSender<bool> stop{false};
  runtime::TaskHandle task;
  // With `straight`, items are fed as the capture bridge feeds them: first
  // offered to the routing's straight way on the feeding thread.
  std::shared_ptr<input::DirectRoute> direct;
  std::atomic<int> went_straight = 0;
  std::atomic<int> keys_straight = 0;

  explicit RuntimeRouting(bool straight = false) {
    if (straight) direct = std::make_shared<input::DirectRoute>();
    (*clients->try_lock())
        ->insert_or_assign(kClient, network::ClientEntry{"peer-bravo", "bravo", "", link});
    auto log = std::make_shared<CallLog>();
    ForwardHandles h;
    h.state = state;
    h.clients = clients;
    h.capture = std::make_shared<runtime::AsyncMutex<input::CaptureBridge>>(
        input::CaptureBridge(std::make_unique<LoggedCapture>(log)));
    h.events = runtime::broadcast_channel<IpcEvent>(16);
    h.direct = direct;
    auto st = state->try_read();
    task = runtime::spawn_task(
        rt.executor(),
        run_input_routing(init_forward_state(std::move(h), runtime::system_clock().now(),
                                             settings::kDefaultShortcuts),
                          items.subscribe(), (*st)->portal_segments.subscribe(),
                          (*st)->shortcuts.subscribe(), stop.subscribe()),
        "input routing");
  }
  ~RuntimeRouting() {
    stop.send(true);
    wait_until([&] { return task.is_finished(); });
    network::link_set_close_reason(link, network::LinkEndReason::ServerEndedConnection);
    EXPECT_TRUE(rt.wind_down(5s));
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(received->mu);
    return received->messages;
  }
  void feed(const core::platform::CapturedEvent& item) {
    if (direct && direct->offer(item)) {
      ++went_straight;
      if (std::holds_alternative<core::platform::Withheld>(item)) ++keys_straight;
    } else {
      items.send(item);
    }
  }
};

TEST(RoutingOnTheRuntime, MovesFedFromAnotherThreadReachTheClientInOrder) {
  RuntimeRouting r;
  constexpr int kMoves = 500;
  r.items.send(Motion{1915, 500, 1, 10, 0});
  ASSERT_TRUE(wait_until([&] { return r.received->size() == 1; }));
  for (int i = 0; i < kMoves; ++i) {
    r.items.send(Motion{960, 540, static_cast<std::uint64_t>(i), 1, i % 3 - 1});
    if (i % 100 == 99) {
      ASSERT_TRUE(wait_until([&] { return r.received->size() >= 2u + i; }));
    }
  }
  r.items.send(Withheld{core::KeyDown{0x1d, 224}});
  r.items.send(Withheld{core::KeyDown{0x38, 226}});
  r.items.send(Withheld{core::KeyDown{1, kEsc}});
  ASSERT_TRUE(
      wait_until([&] { return r.task.is_finished() || r.received->size() == kMoves + 6u; }));
  r.stop.send(true);
  ASSERT_TRUE(wait_until([&] { return r.task.is_finished(); }));

  const auto m = r.messages();
  ASSERT_EQ(m.size(), kMoves + 6u);
  EXPECT_EQ(m.front().rfind("SwitchTo 7 ", 0), 0u);
  for (int i = 0; i < kMoves; ++i) ASSERT_EQ(m[1 + i], "MouseMove 1 " + std::to_string(i % 3 - 1));
  EXPECT_THAT(std::vector<std::string>(m.end() - 5, m.end()),
              ::testing::ElementsAre("KeyDown 29 224", "KeyDown 56 226", "KeyUp 29 224",
                                     "KeyUp 56 226", "SwitchTo 0 0 0"));
  EXPECT_EQ((*r.state->try_read())->topology.active_machine, core::kLocalMachine);
}

// Moves and keys interleaved, offered to the straight way first as the
// capture thread offers them: moves and keys that nothing waits before are
// routed on this thread, the rest take the routing task, and the client gets
// all of them in the order they were captured.
TEST(RoutingOnTheRuntime, MovesRoutedStraightAndKeysThroughTheTaskKeepTheirOrder) {
  RuntimeRouting r(true);
  r.feed(Motion{1915, 500, 1, 10, 0});
  ASSERT_TRUE(wait_until([&] { return r.received->size() == 1; }));
  constexpr int kItems = 1000;
  std::vector<std::string> want;
  for (int i = 0; i < kItems; ++i) {
    if (i % 7 == 3) {
      r.feed(Withheld{core::KeyDown{0x1e, 4}});
      want.push_back("KeyDown 30 4");
    } else if (i % 7 == 4) {
      r.feed(Withheld{core::KeyUp{0x1e, 4}});
      want.push_back("KeyUp 30 4");
    } else {
      const int dy = i % 3 - 1;
      r.feed(Motion{960, 540, static_cast<std::uint64_t>(i), 1, dy});
      want.push_back("MouseMove 1 " + std::to_string(dy));
    }
    // Now and then the task catches up, so that later moves find nothing
    // waiting before them.
    if (i % 50 == 49) {
      ASSERT_TRUE(wait_until([&] { return r.received->size() >= 2u + i; }));
      std::this_thread::sleep_for(5ms);
    }
  }
  ASSERT_TRUE(wait_until([&] { return r.received->size() == kItems + 1u; }));
  const auto m = r.messages();
  ASSERT_EQ(m.size(), kItems + 1u);
  EXPECT_EQ(std::vector<std::string>(m.begin() + 1, m.end()), want);
  EXPECT_GT(r.went_straight.load(), r.keys_straight.load());
  EXPECT_GT(r.keys_straight.load(), 0);
}

// A client that stops reading while moves go straight through: its queue
// fills, the link ends as fallen behind and the input comes back; what it
// got is the moves in order, and nothing after the end of its link.
TEST(RoutingOnTheRuntime, AClientThatStopsReadingFallsBehindWhileMovesGoStraight) {
  RuntimeRouting r(true);
  r.feed(Motion{1915, 500, 1, 10, 0});
  ASSERT_TRUE(wait_until([&] { return r.received->size() == 1; }));
  // Once the entry is done, moves go straight through.
  std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 100 && r.went_straight.load() == 0; ++i) {
    r.feed(Motion{960, 540, 0, 1, 0});
    ASSERT_TRUE(wait_until([&] { return r.received->size() == 2u + i; }));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GT(r.went_straight.load(), 0);
  const int straight_before = r.went_straight.load();
  r.received->stalled = true;
  // A move goes straight only when nothing waits before it and its position
  // report may go out at once, which a report sent or flushed in the last
  // window forbids. Past two windows the next move can; one that still meets
  // the routing task busy goes the long way and is handled before the next try.
  constexpr int kMoves = static_cast<int>(network::kInputQueueCapacity) + 200;
  int fed = 0;
  for (int tries = 0; tries < 20 && r.went_straight.load() == straight_before; ++tries) {
    std::this_thread::sleep_for(2 * kReportWindow + 20ms);
    r.feed(Motion{960, 540, static_cast<std::uint64_t>(fed++), 1, 0});
  }
  ASSERT_GT(r.went_straight.load(), straight_before);
  for (; fed < kMoves; ++fed) r.feed(Motion{960, 540, static_cast<std::uint64_t>(fed), 1, 0});
  ASSERT_TRUE(wait_until([&] {
    auto st = r.state->try_read();
    return st && (*st)->topology.active_machine == core::kLocalMachine;
  }));
  // Which of the two rules for a client that stops reading ends the link
  // depends on how fast routing keeps up with this feed: when it falls behind
  // (a sanitizer's slow threads), the capture queue drops moves and too few
  // reach the link to fill it, so the link ends as taking no data instead.
  const auto reason = network::link_end_reason(r.link);
  ASSERT_TRUE(reason.has_value());
  EXPECT_TRUE(*reason == network::LinkEndReason::ClientFellBehind ||
              *reason == network::LinkEndReason::ClientTookNoData)
      << static_cast<int>(*reason);
  r.received->stalled = false;
  std::this_thread::sleep_for(50ms);
  const auto m = r.messages();
  ASSERT_FALSE(m.empty());
  EXPECT_LT(m.size(), kMoves + 1u);
  for (std::size_t i = 1; i < m.size(); ++i) ASSERT_EQ(m[i], "MouseMove 1 0") << i;
}

// Another thread keeps taking the shared state's write lock, and this one
// holds it over every other batch, so some moves find it taken and wait for
// it in the full step while others go at once: none is lost, none overtakes
// another, and the layout's pointer moves by exactly their sum. The batches
// held here make sure moves do meet a taken lock, however the threads are
// scheduled (a loaded machine may let the other thread run only after all
// moves have gone).
TEST(RoutingOnTheRuntime, MovesWhileAnotherThreadWritesTheStateStayInOrder) {
  RuntimeRouting r;
  r.items.send(Motion{1915, 500, 1, 10, 0});
  ASSERT_TRUE(wait_until([&] { return r.received->size() == 1; }));
  core::Point entered;
  {
    auto st = r.state->try_read();
    ASSERT_TRUE(st.has_value());
    entered = {(*st)->topology.cursor_x, (*st)->topology.cursor_y};
  }

  std::atomic<int> held = 0;
  std::jthread writer([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (auto guard = r.state->try_write()) {
        ++held;
        std::this_thread::sleep_for(20us);
      }
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(wait_until([&] { return held.load() > 0; }));
  constexpr int kMoves = 600;
  constexpr int kBatch = 100;
  std::int64_t dy_sum = 0;
  for (int batch = 0; batch < kMoves / kBatch; ++batch) {
    std::optional<decltype(r.state->try_write())::value_type> guard;
    if (batch % 2 == 1) {
      ASSERT_TRUE(wait_until([&] {
        if (auto g = r.state->try_write()) guard.emplace(std::move(*g));
        return guard.has_value();
      }));
    }
    for (int i = batch * kBatch; i < (batch + 1) * kBatch; ++i) {
      const int dy = i % 3 - 1;
      dy_sum += dy;
      r.items.send(Motion{960, 540, static_cast<std::uint64_t>(i), 1, dy});
    }
    guard.reset();
    ASSERT_TRUE(wait_until([&] { return r.received->size() >= 1u + (batch + 1) * kBatch; }));
  }
  ASSERT_TRUE(wait_until([&] { return r.received->size() == kMoves + 1u; }));
  writer.request_stop();
  writer.join();

  const auto m = r.messages();
  ASSERT_EQ(m.size(), kMoves + 1u);
  for (int i = 0; i < kMoves; ++i) ASSERT_EQ(m[1 + i], "MouseMove 1 " + std::to_string(i % 3 - 1));
  auto st = r.state->try_read();
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ((*st)->topology.active_machine, kClient);
  EXPECT_EQ((*st)->topology.cursor_x, entered.x + kMoves);
  EXPECT_EQ((*st)->topology.cursor_y, entered.y + dy_sum);
}

}  // namespace
}  // namespace velkaro::daemon::service::forward::testing
