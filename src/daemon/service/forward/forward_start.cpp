#include "daemon/service/forward/forward_start.hpp"

#include <utility>

#include <asio/this_coro.hpp>

#include "daemon/log_ring.hpp"
#include "daemon/service_log.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::service::forward {

asio::awaitable<std::optional<runtime::TaskHandle>> start_input_routing(InputRoutingStart start) {
  auto created =
      start.factories.capture ? start.factories.capture() : fail("this build has no input capture");
  if (!created) {
    service_log().warn("Failed to create input capture: {} - running without input forwarding",
                       created.error().text());
    co_return std::nullopt;
  }
  auto bridge = std::make_shared<runtime::AsyncMutex<input::CaptureBridge>>(
      input::CaptureBridge(std::move(*created)));

  std::optional<runtime::BroadcastReceiver<CapturedEvent>> items;
  std::optional<runtime::WatchReceiver<std::vector<core::PortalSegment>>> segments;
  std::optional<runtime::WatchReceiver<settings::Shortcuts>> shortcuts;
  bool positions_pointer = false;
  std::shared_ptr<input::DirectRoute> direct;
  {
    auto guard = co_await bridge->lock();
    auto started = input::start_capture_bridge(*guard);
    if (!started) {
      const std::string text = "Failed to start input capture: " + started.error().text();
      service_log().error("{}", text);
      co_await push_daemon_log(start.state, start.events, "error", "Input", text);
      co_return std::nullopt;
    }
    items = std::move(*started);
    service_log().info("Input capture started - cursor will transition via portals");
    co_await push_daemon_log(start.state, start.events, "info", "Input", "Input capture started");
    {
      auto state = co_await start.state->read();
      segments = state->portal_segments.subscribe();
    }
    guard->capture()->set_portal_segments(segments->borrow());
    {
      auto state = co_await start.state->read();
      shortcuts = state->shortcuts.subscribe();
    }
    positions_pointer = guard->capture()->positions_pointer();
    direct = guard->direct_route();
  }

  std::unique_ptr<core::platform::InputInjector> injector;
  if (!positions_pointer) {
    auto made = start.factories.injector ? start.factories.injector()
                                         : fail("this build has no input injection");
    if (made) {
      injector = std::move(*made);
    } else {
      service_log().warn(
          "Failed to create local cursor injector: {} - local return warping disabled",
          made.error().text());
    }
  }

  runtime::Clock& clock = *start.factories.clock;
  ForwardHandles handles{start.state,
                         start.clients,
                         bridge,
                         start.events,
                         start.snapshot,
                         std::move(start.clipboard),
                         start.factories.foreground_app,
                         std::move(injector),
                         positions_pointer,
                         &clock,
                         std::move(direct)};
  ForwardState state =
      init_forward_state(std::move(handles), clock.now(), settings::kDefaultShortcuts);
  // On the input path's own thread when the runtime has one: the loop's
  // timers (the liveness test's every 250 ms) and hand-overs then wake that
  // one thread, where on the shared pool each of them woke several, and the
  // loop never waits behind other work.
  const auto ex = runtime::input_executor_of(co_await asio::this_coro::executor);
  runtime::TaskHandle task = runtime::spawn_task(
      ex,
      run_input_routing(std::move(state), std::move(*items), std::move(*segments),
                        std::move(*shortcuts), std::move(start.stop)),
      "input routing");
  {
    auto guard = co_await start.state->write();
    guard->input_task = task;
  }
  co_return task;
}

}  // namespace velkaro::daemon::service::forward
