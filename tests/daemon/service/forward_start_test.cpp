// Starting capture and the routing task as the server listener does.

#include "daemon/service/forward/forward_start.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "../network/log_capture.hpp"
#include "async_test.hpp"
#include "fake_platform.hpp"
#include "forward_fixture.hpp"
#include "runtime/run_on.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::service::forward::testing {
namespace {

using ::testing::ElementsAre;
using velkaro::testing::LogCapture;

struct StartHarness {
  asio::io_context io;
  runtime::ManualClock clock;
  SharedState state = share_state(routing_state());
  EventSender events = runtime::broadcast_channel<IpcEvent>(64);
  runtime::BroadcastReceiver<IpcEvent> seen = events.subscribe();
  runtime::WatchSender<bool> stop{false};
  std::shared_ptr<fakes::FakeCaptureState> capture = std::make_shared<fakes::FakeCaptureState>();
  std::shared_ptr<fakes::InjectorLog> injected = std::make_shared<fakes::InjectorLog>();
  bool injector_fails = false;
  bool capture_fails = false;

  std::optional<runtime::TaskHandle> start() {
    return velkaro::testing::run_to_end(io, start_input_routing(routing_start()));
  }

  InputRoutingStart routing_start() {
    auto [tx, rx] = runtime::unbounded_queue<clipboard::ServerClipboardEvent>();
    InputFactories f;
    f.capture = [this]() -> Result<std::unique_ptr<core::platform::InputCapture>> {
      if (capture_fails) return fail(core::platform::platform_error("no display"));
      return std::make_unique<fakes::FakeInputCapture>(capture);
    };
    f.injector = [this]() -> Result<std::unique_ptr<core::platform::InputInjector>> {
      if (injector_fails) return fail(core::platform::platform_error("no XTest"));
      return std::make_unique<fakes::RecordingInjector>(injected);
    };
    f.foreground_app = [] { return std::optional<core::platform::AppInfo>{}; };
    f.clock = &clock;
    InputRoutingStart s{state,
                        events,
                        std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>(),
                        network::new_client_table(),
                        tx,
                        stop.subscribe(),
                        std::move(f)};
    return s;
  }

  std::vector<std::string> ring() {
    std::vector<std::string> out;
    while (auto e = seen.try_receive())
      if (const auto* l = std::get_if<ev::DaemonLog>(&*e))
        out.push_back(l->record.level + " " + l->record.source + " " + l->record.message);
    return out;
  }
};

TEST(InputRoutingStart, StartsCaptureAndTheTaskWhichEndsOnTheStopSignal) {
  LogCapture logs;
  StartHarness h;
  auto task = h.start();
  ASSERT_TRUE(task.has_value());
  EXPECT_TRUE(logs.has("Input capture started - cursor will transition via portals"));
  EXPECT_THAT(h.ring(), ElementsAre("info Input Input capture started"));
  EXPECT_TRUE((*h.state->try_read())->input_task.has_value());
  EXPECT_EQ(h.capture->starts, 1);
  velkaro::testing::drain(h.io);
  EXPECT_FALSE(task->is_finished());
  h.stop.send(true);
  velkaro::testing::drain(h.io);
  EXPECT_TRUE(task->is_finished());
  EXPECT_FALSE(h.capture->running);
}

TEST(InputRoutingStart, WithoutCaptureTheServerRunsWithoutForwarding) {
  {
    LogCapture logs;
    StartHarness h;
    h.capture_fails = true;
    EXPECT_FALSE(h.start().has_value());
    EXPECT_TRUE(logs.has(
        "Failed to create input capture: Platform error: no display - running without input "
        "forwarding"));
  }
  {
    LogCapture logs;
    StartHarness h;
    h.capture->refuse_start = true;
    EXPECT_FALSE(h.start().has_value());
    EXPECT_TRUE(logs.has("error Failed to start input capture: Platform error: refused"));
    EXPECT_THAT(h.ring(),
                ElementsAre("error Input Failed to start input capture: Platform error: refused"));
    EXPECT_FALSE((*h.state->try_read())->input_task.has_value());
  }
}

TEST(InputRoutingStart, AMissingCursorInjectorOnlyCostsTheLocalReturnWarp) {
  LogCapture logs;
  StartHarness h;
  h.injector_fails = true;
  auto task = h.start();
  ASSERT_TRUE(task.has_value());
  EXPECT_TRUE(logs.has(
      "Failed to create local cursor injector: Platform error: no XTest - local return warping "
      "disabled"));
  h.stop.send(true);
  velkaro::testing::drain(h.io);
  EXPECT_TRUE(task->is_finished());
}

// As the daemon runs it: on a runtime with an input path's own thread, the
// routing task runs there, so that its timers and hand-overs wake that one
// thread; it still takes changes from the shared threads and ends on the
// stop signal sent from outside.
TEST(InputRoutingStart, OnARuntimeWithAnInputThreadTheTaskRunsThere) {
  runtime::Runtime rt{2, runtime::InputPath::kOwnThread};
  StartHarness h;
  auto task = rt.block_on(start_input_routing(h.routing_start()));
  ASSERT_TRUE(task.has_value());
  const auto input_thread = rt.block_on(runtime::run_on(
      runtime::input_executor_of(rt.executor()),
      []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }()));
  const auto callers = [&] {
    std::lock_guard lock(h.capture->mu);
    return h.capture->segment_callers;
  };
  const std::size_t at_start = callers().size();
  rt.block_on([](SharedState state) -> asio::awaitable<void> {
    auto guard = co_await state->write();
    guard->portal_segments.send({core::PortalSegment{}});
  }(h.state));
  for (int i = 0; i < 2000 && callers().size() == at_start; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto seen = callers();
  ASSERT_GT(seen.size(), at_start);
  EXPECT_EQ(seen.back(), input_thread);
  h.stop.send(true);
  rt.block_on(task->join());
  EXPECT_TRUE(task->is_finished());
  EXPECT_FALSE(h.capture->running);
}

}  // namespace
}  // namespace velkaro::daemon::service::forward::testing
