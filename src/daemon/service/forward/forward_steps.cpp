// The steps of the routing task: messages, position reports, the capture's
// consumption and shortcut, the transfer state, and routing one item.

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/protocol/message.hpp"
#include "core/topology/int32_math.hpp"
#include "daemon/service/forward/forward.hpp"
#include "daemon/service/forward/forward_log.hpp"
#include "daemon/status.hpp"

namespace velkaro::daemon::service::forward {

namespace {

using namespace std::chrono_literals;
using core::protocol::encode_message;
using core::protocol::Message;

constexpr auto kSilenceLimit = 2s;

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The least x and y over this machine's displays in the layout.
std::optional<core::Point> layout_origin(const DaemonState& state) {
  std::optional<core::Point> origin;
  for (const core::Monitor* m : core::machine_monitors(state.topology, core::kLocalMachine)) {
    if (!origin) {
      origin = core::Point{m->x, m->y};
    } else {
      origin->x = std::min(origin->x, m->x);
      origin->y = std::min(origin->y, m->y);
    }
  }
  return origin;
}

core::KeyEvent key_event_of(const core::InputEvent& event) {
  if (const auto* down = std::get_if<core::KeyDown>(&event))
    return {core::KeyEventKind::kKeyDown, down->usage};
  if (const auto* up = std::get_if<core::KeyUp>(&event))
    return {core::KeyEventKind::kKeyUp, up->usage};
  return {};
}

core::ShortcutMatch match_shortcuts(ForwardState& s, const core::InputEvent& event) {
  const core::Shortcut list[2] = {s.shortcuts.back, s.shortcuts.keep};
  return core::match_shortcut(s.matcher, key_event_of(event), list);
}

bool is_button(const core::InputEvent& event) {
  return std::holds_alternative<core::MouseButtonDown>(event) ||
         std::holds_alternative<core::MouseButtonUp>(event);
}

// The identifier a position report names: "local", or the text that
// machine_names maps to the client that has the input (none when no text
// does). It lives as long as the state is not written.
std::optional<std::string_view> report_machine_id(const DaemonState& state) {
  const core::MachineId active = state.topology.active_machine;
  if (active == core::kLocalMachine) return "local";
  for (const auto& [name, machine] : state.machine_names) {
    if (machine == active) return name;
  }
  return std::nullopt;
}

// The 50 ms throttle, for a report of `machine_id` at (x, y) made at `now`.
// The pending report keeps its text's storage from one move to the next.
void report_position(ForwardState& s, std::string_view machine_id, std::int32_t x, std::int32_t y,
                     runtime::Clock::time_point now) {
  if (s.last_report_machine == machine_id && now - s.last_report_time < kReportWindow) {
    if (!s.pending_report) s.pending_report.emplace();
    s.pending_report->machine_id.assign(machine_id);
    s.pending_report->x = x;
    s.pending_report->y = y;
    return;
  }
  if (s.last_report_machine) {
    s.last_report_machine->assign(machine_id);
  } else {
    s.last_report_machine.emplace(machine_id);
  }
  s.last_report_time = now;
  s.pending_report.reset();
  s.h.events.send(ipc::messages::event::InputPosition{std::string(machine_id), x, y});
}

bool queue_message(const network::PeerLink& link, const Message& message) {
  return network::try_queue_frame(link, encode_message(message));
}

// What the capture answers about an application holding the pointer here,
// then whether the foreground application is one that keeps it.
asio::awaitable<bool> pointer_held_here(ForwardState& s) {
  {
    auto bridge = co_await s.h.capture->lock();
    if (auto* capture = bridge->capture(); capture && capture->pointer_held()) co_return true;
  }
  std::vector<settings::PointerApp> apps;
  {
    auto guard = co_await s.h.state->read();
    apps = guard->settings.keep_pointer_apps;
  }
  if (apps.empty()) {
    s.keep_check.last_check.reset();
    co_return false;
  }
  auto lookup = [&s] {
    return s.h.foreground_app ? s.h.foreground_app() : std::optional<core::platform::AppInfo>{};
  };
  co_return core::platform::foreground_app_keeps_pointer(s.keep_check, apps, s.h.clock->now(),
                                                         lookup);
}

// Entering client `machine` at `entry` (its own coordinates): the link must
// be open and take the SwitchTo.
asio::awaitable<bool> enter_client(ForwardState& s, core::MachineId machine, core::Point entry) {
  std::optional<ActiveLink> next;
  {
    auto table = co_await s.h.clients->lock();
    auto it = table->find(machine);
    if (it == table->end()) co_return false;
    const network::ClientEntry& e = it->second;
    next = ActiveLink{e.machine_name,   {},
                      s.h.clock->now(), network::link_handle_clone(e.link),
                      e.pointer_held,   e.pointer_kept,
                      machine,          e.answers_pings};
  }
  if (network::link_end_reason(next->link)) co_return false;
  if (next->pointer_held) next->pointer_held->exchange(false);
  if (next->pointer_kept) next->pointer_kept->exchange(false);
  if (!queue_message(next->link, core::protocol::SwitchMessage{machine, entry.x, entry.y}))
    co_return false;
  s.active = std::move(next);
  co_return true;
}

asio::awaitable<void> place_local_cursor(ForwardState& s, core::Point at) {
  Result<void> placed;
  if (s.h.positions_pointer) {
    auto bridge = co_await s.h.capture->lock();
    if (auto* capture = bridge->capture()) placed = capture->warp_cursor(at.x, at.y);
  } else if (s.h.injector) {
    placed = s.h.injector->set_cursor_position(at.x, at.y);
  } else {
    co_return;
  }
  if (!placed)
    forward_log()->warn("Failed to position local cursor for portal switch: {}",
                        placed.error().text());
}

// Offers the item to the client that has the input; gives the link's end
// reason when the link took it no more.
std::optional<network::LinkEndReason> offer_item(ForwardState& s, const CapturedEvent& item) {
  if (!s.active) return std::nullopt;
  auto frame = captured_event_message(item);
  if (!frame) return std::nullopt;
  if (const auto* withheld = std::get_if<core::platform::Withheld>(&item))
    input::track_held_input(s.active->held, withheld->event);
  if (network::try_queue_frame(s.active->link, std::move(*frame))) {
    if (const auto* motion = std::get_if<core::platform::Motion>(&item)) {
      s.total_dx += motion->dx;
      s.total_dy += motion->dy;
      ++s.moves;
    }
    return std::nullopt;
  }
  return network::link_end_reason(s.active->link);
}

// Whether the pointer stays within its display whatever portal it meets:
// while a button is held here or on the client, while an application holds
// it here or the client keeps it, or while the layout is locked to the
// client that has the input.
bool pointer_confined(const ForwardState& s, bool button_held, bool held_here) {
  const bool remote_kept = s.active && s.active->pointer_kept && s.active->pointer_kept->load();
  const bool lock_applies = s.lock.on && s.active && s.active->machine == s.lock.machine;
  return button_held || held_here || remote_kept || lock_applies;
}

// Puts the capture in relative mode or takes it out, as the client that has
// the input asks.
asio::awaitable<void> set_relative_mode(ForwardState& s, bool relative) {
  s.relative = relative;
  auto bridge = co_await s.h.capture->lock();
  if (auto* capture = bridge->capture()) capture->set_relative(relative);
}

// What routing one item settled under the state's lock: the machine that has
// the input now, whether the pointer crossed into a client (to enter it at
// `entry`, its own coordinates, or else to go back to `before`), where the
// local cursor goes and the position to report.
struct RouteStep {
  std::optional<core::MachineId> crossed_into;
  core::Point before;
  core::Point entry;
  std::optional<core::Point> placement;
  std::optional<InputPositionReport> report;
  core::MachineId active_machine = core::kLocalMachine;
  bool input_enabled = true;
};

// A move through the layout: across a portal, or kept on its display when
// `confined`.
void move_in_layout(ForwardState& s, DaemonState& st, const core::platform::Motion& motion,
                    bool confined, RouteStep& step) {
  core::Topology& topology = st.topology;
  if (topology.active_machine == core::kLocalMachine) {
    const core::Point at = screen_to_layout(st, motion.cursor_x, motion.cursor_y);
    topology.cursor_x = at.x;
    topology.cursor_y = at.y;
  }
  step.before = {topology.cursor_x, topology.cursor_y};
  const core::PointerMove move = confined
                                     ? core::move_pointer_confined(topology, motion.dx, motion.dy)
                                     : core::move_pointer_crossing(topology, motion.dx, motion.dy);
  if (!move.machine_changed) return;
  forward_log()->info("Portal transition: machine {} -> machine {} at layout ({}, {})",
                      move.from_machine, move.to_machine, move.x, move.y);
  if (move.to_machine != core::kLocalMachine) {
    step.entry = core::to_machine_relative(topology, move.to_machine, move.x, move.y)
                     .value_or(core::Point{move.x, move.y});
    forward_log()->debug("Entering machine {} at its ({}, {})", move.to_machine, step.entry.x,
                         step.entry.y);
    s.moves = 0;
    s.total_dx = 0;
    s.total_dy = 0;
    step.crossed_into = move.to_machine;
    if (st.reference_point)
      step.placement = core::Point{st.reference_point->home_x, st.reference_point->home_y};
  } else {
    forward_log()->debug("Returned after forwarding {} moves totalling ({}, {})", s.moves,
                         s.total_dx, s.total_dy);
    step.placement = layout_to_screen(st, move.x, move.y);
  }
}

// The item's step in the layout, with the state's lock held: input turned
// off comes back to this machine, a move outside relative mode goes through
// the layout.
RouteStep step_in_layout(ForwardState& s, DaemonState& st, const CapturedEvent& item,
                         const core::platform::Motion* motion, bool relative, bool confined) {
  RouteStep step;
  step.input_enabled = st.input_enabled;
  if (!step.input_enabled) {
    st.topology.active_machine = core::kLocalMachine;
  } else if (motion && !relative) {
    move_in_layout(s, st, *motion, confined, step);
  }
  step.report = build_input_position(st, item);
  step.active_machine = st.topology.active_machine;
  return step;
}

// Whether the step left the input on another machine than the routing has it.
bool input_moved(const ForwardState& s, core::MachineId active_machine) {
  return s.active ? active_machine != s.active->machine : active_machine != core::kLocalMachine;
}

// The input moved: the client that had it is told, and a crossing into a
// client enters that one. When the client cannot be entered the input stays
// here, the pointer where it was. Whether a client was entered.
asio::awaitable<bool> hand_over_input(ForwardState& s, RouteStep& step) {
  s.lock.on = false;
  if (auto left = std::exchange(s.active, std::nullopt)) tell_input_left(*left);
  if (step.active_machine == core::kLocalMachine) co_return false;
  bool entered = false;
  if (step.crossed_into == step.active_machine)
    entered = co_await enter_client(s, step.active_machine, step.entry);
  if (!entered) {
    forward_log()->debug("No open connection to machine {}; input stays", step.active_machine);
    auto guard = co_await s.h.state->write();
    guard->topology.active_machine = core::kLocalMachine;
    if (step.crossed_into == step.active_machine) {
      guard->topology.cursor_x = step.before.x;
      guard->topology.cursor_y = step.before.y;
    }
    step.active_machine = core::kLocalMachine;
    step.report.reset();
    step.placement.reset();
  }
  s.matcher = {};
  co_return entered;
}

// Routing a Motion item or a Withheld item that matched no shortcut: the
// pointer's bounds and the capture's relative mode, the step in the layout,
// the hand-over when the input moved, then what the step announces and the
// item sent on to the client that has the input.
asio::awaitable<void> route_item(ForwardState& s, const CapturedEvent& item) {
  const auto* motion = std::get_if<core::platform::Motion>(&item);
  const bool button_held =
      !s.local_held.buttons.empty() || (s.active && !s.active->held.buttons.empty());
  const bool held_here = motion && !s.active && co_await pointer_held_here(s);
  const bool relative = s.active && s.active->pointer_held && s.active->pointer_held->load();
  if (relative != s.relative) co_await set_relative_mode(s, relative);
  const bool confined = pointer_confined(s, button_held, held_here);

  RouteStep step;
  {
    std::optional<StateLock::WriteGuard> guard = s.h.state->try_write();
    if (!guard) guard.emplace(co_await s.h.state->write());
    step = step_in_layout(s, **guard, item, motion, relative, confined);
  }
  bool entered = false;
  if (input_moved(s, step.active_machine)) entered = co_await hand_over_input(s, step);

  report_input_position(s, std::move(step.report));
  // The steps below are awaited only when they have something to do, so that
  // a move forwarded to the client that has the input waits for nothing.
  if ((step.active_machine != core::kLocalMachine) != s.transferred ||
      step.active_machine != s.announced_machine)
    co_await publish_input_transfer(s, step.active_machine);
  if (step.placement) co_await place_local_cursor(s, *step.placement);
  const bool consume = step.input_enabled && s.active.has_value();
  if (consume != s.consuming) co_await set_input_consumption(s, consume);
  if (entered || step.placement) co_return;
  if (const auto reason = offer_item(s, item)) co_await take_input_back(s, back_reason_of(*reason));
}

// Whether a move from the cursor on `m` to (nx, ny) leaves none of m's edges:
// the same test the crossing makes before it looks for a portal, so such a
// move ends at (nx, ny) on this display, crossing allowed or not.
bool stays_on(const core::Monitor& m, std::int32_t dx, std::int32_t dy, std::int32_t nx,
              std::int32_t ny) {
  const std::int32_t right = core::saturate_to_i32(std::int64_t{m.x} + m.width - 1);
  const std::int32_t bottom = core::saturate_to_i32(std::int64_t{m.y} + m.height - 1);
  return !(nx < m.x || (dx < 0 && nx == m.x)) && !(nx > right || (dx > 0 && nx == right)) &&
         !(ny < m.y || (dy < 0 && ny == m.y)) && !(ny > bottom || (dy > 0 && ny == bottom));
}

}  // namespace

MoveAtOnce route_move_at_once(ForwardState& s, const core::platform::Motion& motion,
                              runtime::Clock::time_point now) {
  // Everything the full step would await or announce must already be as it
  // would leave it: the client has the input, the capture withholds local
  // input and has the relative mode the client's flag asks for, and the
  // transfer is published.
  if (!s.moves_at_once || !s.active || !s.consuming || !s.transferred ||
      s.announced_machine != s.active->machine)
    return {};
  const bool relative = s.active->pointer_held && s.active->pointer_held->load();
  if (relative != s.relative) return {};
  std::optional<std::string_view> machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  {
    auto guard = s.h.state->try_write();
    if (!guard) return {};
    DaemonState& st = **guard;
    core::Topology& topology = st.topology;
    if (!st.input_enabled || topology.active_machine != s.active->machine) return {};
    if (!relative) {
      const core::Monitor* on =
          core::monitor_at(topology, topology.active_machine, topology.cursor_x, topology.cursor_y);
      if (!on) return {};
      const std::int32_t nx = core::wrapping_add(topology.cursor_x, motion.dx);
      const std::int32_t ny = core::wrapping_add(topology.cursor_y, motion.dy);
      if (!stays_on(*on, motion.dx, motion.dy, nx, ny)) return {};
      topology.cursor_x = nx;
      topology.cursor_y = ny;
    }
    machine_id = report_machine_id(st);
    x = topology.cursor_x;
    y = topology.cursor_y;
    // The report is made under the lock: the text belongs to the state.
    if (machine_id) report_position(s, *machine_id, x, y, now);
  }
  MoveAtOnce done;
  done.routed = true;
  if (network::try_queue_frame(s.active->link, encode_message(core::MouseMoveEvent{
                                                   motion.dx, motion.dy, motion.time_ms}))) {
    s.total_dx += motion.dx;
    s.total_dy += motion.dy;
    ++s.moves;
  } else if (const auto reason = network::link_end_reason(s.active->link)) {
    done.back = back_reason_of(*reason);
  }
  return done;
}

MoveAtOnce route_key_at_once(ForwardState& s, const core::platform::Withheld& withheld) {
  // As for a move: the client has the input, and nothing the full step
  // would change or announce is due.
  if (!s.moves_at_once || !s.active || !s.consuming || !s.transferred ||
      s.announced_machine != s.active->machine)
    return {};
  const bool relative = s.active->pointer_held && s.active->pointer_held->load();
  if (relative != s.relative) return {};
  // A key that the shortcuts act on or swallow is the full step's. The
  // match is tried on a copy, so that the matcher changes only for a key
  // that is simply sent.
  core::ShortcutMatcher matcher = s.matcher;
  const core::Shortcut list[2] = {s.shortcuts.back, s.shortcuts.keep};
  if (core::match_shortcut(matcher, key_event_of(withheld.event), list).kind !=
      core::ShortcutMatch::Kind::kNone)
    return {};
  {
    auto guard = s.h.state->try_write();
    if (!guard) return {};
    const DaemonState& st = **guard;
    if (!st.input_enabled || st.topology.active_machine != s.active->machine) return {};
  }
  s.matcher = matcher;
  MoveAtOnce done;
  done.routed = true;
  input::track_held_input(s.active->held, withheld.event);
  if (!network::try_queue_frame(s.active->link, encode_message(Message{withheld.event}))) {
    if (const auto reason = network::link_end_reason(s.active->link))
      done.back = back_reason_of(*reason);
  }
  return done;
}

ForwardState init_forward_state(ForwardHandles handles, runtime::Clock::time_point start,
                                settings::Shortcuts shortcuts) {
  ForwardState s;
  s.h = std::move(handles);
  s.last_report_time = start;
  s.shortcuts = shortcuts;
  return s;
}

core::Point screen_to_layout(const DaemonState& state, std::int32_t x, std::int32_t y) {
  if (!state.reference_point) return {x, y};
  const core::Point lo = layout_origin(state).value_or(core::Point{});
  return {saturate(std::int64_t{x} - state.reference_point->origin_x + lo.x),
          saturate(std::int64_t{y} - state.reference_point->origin_y + lo.y)};
}

core::Point layout_to_screen(const DaemonState& state, std::int32_t x, std::int32_t y) {
  if (!state.reference_point) return {x, y};
  const core::Point lo = layout_origin(state).value_or(core::Point{});
  return {saturate(std::int64_t{x} - lo.x + state.reference_point->origin_x),
          saturate(std::int64_t{y} - lo.y + state.reference_point->origin_y)};
}

Result<std::vector<std::uint8_t>> captured_event_message(const CapturedEvent& item) {
  return std::visit(
      [](const auto& e) -> Result<std::vector<std::uint8_t>> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, core::platform::Withheld>) {
          return encode_message(Message{e.event});
        } else if constexpr (std::is_same_v<E, core::platform::Motion>) {
          return encode_message(Message{core::MouseMoveEvent{e.dx, e.dy, e.time_ms}});
        } else if constexpr (std::is_same_v<E, core::platform::Passed>) {
          return fail("An event this machine received is not sent");
        } else {
          return fail("A released capture is not sent");
        }
      },
      item);
}

std::optional<InputPositionReport> build_input_position(const DaemonState& state,
                                                        const CapturedEvent& item) {
  if (!std::holds_alternative<core::platform::Motion>(item)) return std::nullopt;
  const auto machine_id = report_machine_id(state);
  if (!machine_id) return std::nullopt;
  const core::Topology& t = state.topology;
  return InputPositionReport{std::string(*machine_id), t.cursor_x, t.cursor_y};
}

void report_input_position(ForwardState& s, std::optional<InputPositionReport> report) {
  if (!report) return;
  report_position(s, report->machine_id, report->x, report->y, s.h.clock->now());
}

void flush_pending_position(ForwardState& s) {
  auto report = std::exchange(s.pending_report, std::nullopt);
  if (!report) return;
  s.h.events.send(
      ipc::messages::event::InputPosition{std::move(report->machine_id), report->x, report->y});
  s.last_report_time = s.h.clock->now();
}

asio::awaitable<void> set_input_consumption(ForwardState& s, bool consume) {
  if (consume == s.consuming) co_return;
  {
    auto bridge = co_await s.h.capture->lock();
    if (auto* capture = bridge->capture()) capture->set_remote(consume);
  }
  s.consuming = consume;
  forward_log()->debug("Local input consumption set to {}", consume ? "true" : "false");
}

asio::awaitable<void> apply_shortcuts(ForwardState& s, settings::Shortcuts shortcuts) {
  s.shortcuts = shortcuts;
  auto bridge = co_await s.h.capture->lock();
  if (auto* capture = bridge->capture())
    capture->set_hook_shortcut(
        core::platform::HookShortcut{shortcuts.keep.key, shortcuts.keep.modifiers});
}

asio::awaitable<void> publish_input_transfer(ForwardState& s, core::MachineId active_machine) {
  const bool transferred = active_machine != core::kLocalMachine;
  if (transferred != s.transferred) {
    s.transferred = transferred;
    std::optional<ipc::records::DaemonStatus> status;
    {
      auto guard = co_await s.h.state->read();
      status = build_daemon_status(*guard);
    }
    if (s.h.snapshot) {
      auto snapshot = co_await s.h.snapshot->write();
      *snapshot = std::move(*status);
    }
    s.h.events.send(ipc::messages::event::InputTransferChanged{transferred});
  }
  if (active_machine != s.announced_machine) {
    (void)s.h.clipboard.try_send(
        clipboard::ActiveMachineChanged{s.announced_machine, active_machine});
    s.announced_machine = active_machine;
  }
}

void tell_input_left(ActiveLink& left) {
  input::HeldInput held = std::exchange(left.held, input::HeldInput{});
  if (network::link_end_reason(left.link)) return;
  for (const core::MouseButton b : held.buttons)
    (void)queue_message(left.link, core::InputEvent{core::MouseButtonUp{b}});
  for (const auto& [scancode, usage] : held.keys)
    (void)queue_message(left.link, core::InputEvent{core::KeyUp{scancode, usage}});
  if (!queue_message(left.link, core::protocol::SwitchMessage{core::kLocalMachine, 0, 0}))
    forward_log()->warn("Failed to tell {} that input left", left.machine_name);
}

asio::awaitable<void> check_liveness(ForwardState& s) {
  if (!s.active || !s.active->answers_pings) co_return;
  const auto now = s.h.clock->now();
  const auto since = std::max(s.active->entered, network::link_last_heard(s.active->link));
  const auto silence = now > since ? now - since : runtime::Clock::duration::zero();
  if (silence < kSilenceLimit) {
    (void)queue_message(s.active->link, core::protocol::Ping{});
    co_return;
  }
  network::link_set_close_reason(s.active->link, network::LinkEndReason::ClientStoppedAnswering);
  const auto reason = network::link_end_reason(s.active->link)
                          .value_or(network::LinkEndReason::ClientStoppedAnswering);
  co_await take_input_back(s, back_reason_of(reason));
}

namespace {

// Keys, buttons, wheel turns and the end of capture.
asio::awaitable<void> handle_other_item(ForwardState& s, const CapturedEvent& item) {
  using core::ShortcutMatch;
  if (const auto* withheld = std::get_if<core::platform::Withheld>(&item)) {
    const ShortcutMatch match = match_shortcuts(s, withheld->event);
    if (match.kind == ShortcutMatch::Kind::kSwallow) co_return;
    if (match.kind == ShortcutMatch::Kind::kMatched) {
      if (match.position == 1) co_return co_await toggle_crossing_lock(s);
      if (s.active) co_return co_await take_input_back(s, InputBackReason::BackShortcut);
    }
    co_return co_await route_item(s, item);
  }
  if (const auto* passed = std::get_if<core::platform::Passed>(&item)) {
    if (is_button(passed->event)) {
      input::track_held_input(s.local_held, passed->event);
      co_return;
    }
    const ShortcutMatch match = match_shortcuts(s, passed->event);
    if (match.kind == ShortcutMatch::Kind::kMatched && match.position == 1)
      co_await toggle_crossing_lock(s);
    co_return;
  }
  if (std::holds_alternative<core::platform::Ended>(item)) {
    s.local_held = {};
    co_return co_await take_input_back(s, InputBackReason::CaptureEnded);
  }
  co_await route_item(s, item);
}

}  // namespace

asio::awaitable<void> handle_captured_item(ForwardState& s, const CapturedEvent& item) {
  // A move goes straight to routing, without a coroutine frame of its own.
  if (std::holds_alternative<core::platform::Motion>(item)) return route_item(s, item);
  return handle_other_item(s, item);
}

}  // namespace velkaro::daemon::service::forward
