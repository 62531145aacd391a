#include "daemon/service/client_pointer_reports.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "daemon/service/state_read.hpp"
#include "daemon/service_log.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
using namespace std::chrono_literals;

namespace {

std::optional<core::platform::Point> read_cursor(ClientSessionValues& s) {
  if (!s.injector) return std::nullopt;
  auto at = s.injector->injector().cursor_position();
  if (!at) return std::nullopt;
  return *at;
}

asio::awaitable<bool> tell_server(ClientSessionValues& s, proto::Message message) {
  auto sent = co_await s.send(message);
  if (sent) co_return true;
  service_log().error("Failed to tell the server about the pointer: {}", sent.error().text());
  co_return false;
}

}  // namespace

std::int32_t saturate_position(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

asio::awaitable<bool> pointer_held_check(ClientSessionValues& s) {
  const bool holding = s.injector->injector().pointer_held();
  const auto report =
      core::platform::pointer_hold_debounce(s.pointer.held, holding, s.clock->now());
  if (report == core::platform::HoldReport::Held) {
    service_log().debug("An application holds the pointer");
    const proto::Message held{proto::PointerHeldMessage{true, std::nullopt, std::nullopt}};
    co_return co_await tell_server(s, held);
  }
  if (report != core::platform::HoldReport::Released) co_return true;
  std::optional<ReferencePoint> origin;
  {
    auto guard = co_await s.state->read();
    origin = guard->reference_point;
  }
  const auto at = read_cursor(s);
  service_log().debug("An application let go of the pointer");
  proto::PointerHeldMessage released{false, std::nullopt, std::nullopt};
  if (at) {
    const std::int64_t ox = origin ? origin->origin_x : 0;
    const std::int64_t oy = origin ? origin->origin_y : 0;
    released.cursor_x = saturate_position(at->x - ox);
    released.cursor_y = saturate_position(at->y - oy);
  }
  const proto::Message message{released};
  co_return co_await tell_server(s, message);
}

asio::awaitable<bool> pointer_kept_check(ClientSessionValues& s) {
  const auto listed = [](const DaemonState& st) { return st.settings.keep_pointer_apps; };
  const std::vector<settings::PointerApp> apps = co_await read_state(s.state, listed);
  const bool kept = core::platform::foreground_app_keeps_pointer(
      s.pointer.kept_cache, apps, s.clock->now(),
      [&s] { return s.foreground ? s.foreground() : std::nullopt; });
  if (kept == s.pointer.kept_sent) co_return true;
  const proto::Message message{proto::PointerKeptMessage{kept}};
  if (!co_await tell_server(s, message)) co_return false;
  s.pointer.kept_sent = kept;
  co_return true;
}

asio::awaitable<void> pointer_move_report(ClientSessionValues& s) {
  const auto now = s.clock->now();
  if (s.pointer.last_move_report && now - *s.pointer.last_move_report < 50ms) co_return;
  s.pointer.last_move_report = now;
  co_await report_local_input_position(s.state, s.events, read_cursor(s));
}

asio::awaitable<void> pointer_settle_check(ClientSessionValues& s) {
  if (!s.pointer.last_move || s.clock->now() - *s.pointer.last_move <= 300ms) co_return;
  s.pointer.last_move.reset();
  const auto at = read_cursor(s);
  if (at) {
    service_log().debug(
        "Cursor settled at ({}, {}) after {} moves totalling ({}, {}) since the last portal switch",
        at->x, at->y, s.pointer.moves_since_switch, s.pointer.dx_since_switch,
        s.pointer.dy_since_switch);
  }
  co_await report_local_input_position(s.state, s.events, at);
}

asio::awaitable<void> pointer_entry_report(ClientSessionValues& s) {
  co_await report_local_input_position(s.state, s.events, read_cursor(s));
}

asio::awaitable<void> report_local_input_position(const SharedState& state, EventSender events,
                                                  std::optional<core::platform::Point> position) {
  if (!position) co_return;
  std::optional<ipc::messages::event::InputPosition> report;
  {
    auto guard = co_await state->read();
    if (!guard->reference_point || !guard->ui_topology) co_return;
    const auto& machines = guard->ui_topology->machines;
    const auto local =
        std::find_if(machines.begin(), machines.end(), [](const auto& m) { return m.is_local; });
    if (local == machines.end() || local->monitors.empty()) co_return;
    std::int64_t layout_x = std::numeric_limits<std::int64_t>::max();
    std::int64_t layout_y = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : local->monitors) {
      layout_x = std::min<std::int64_t>(layout_x, m.x);
      layout_y = std::min<std::int64_t>(layout_y, m.y);
    }
    const auto& origin = *guard->reference_point;
    report = ipc::messages::event::InputPosition{
        "local", saturate_position(position->x - std::int64_t{origin.origin_x} + layout_x),
        saturate_position(position->y - std::int64_t{origin.origin_y} + layout_y)};
  }
  events.send(ipc::messages::IpcEvent{std::move(*report)});
}

}  // namespace velkaro::daemon::service
