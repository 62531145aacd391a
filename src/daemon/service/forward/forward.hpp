#pragma once

// The server's input routing: for every captured key, button, wheel turn and
// pointer move, whether it stays on this machine or goes to the client whose
// display the pointer is on. One task owns a ForwardState and runs every step
// below in order; the only other party that touches it is a capture thread
// routing a move or a key straight through, and only while the task lets go of it
// (`input::DirectRoute`), so the state needs no lock of its own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/platform/platform.hpp"
#include "core/platform/pointer_keeping.hpp"
#include "core/platform/running_apps.hpp"
#include "core/shortcuts/shortcut_matcher.hpp"
#include "core/topology/pointer_crossing.hpp"
#include "core/topology/portal_segments.hpp"
#include "daemon/clipboard/server_clipboard_event.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/capture_bridge.hpp"
#include "daemon/input/held_input.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/network/peer_link.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"
#include "runtime/rw_lock.hpp"
#include "runtime/watch.hpp"

namespace velkaro::daemon::service::forward {

using core::platform::CapturedEvent;
using SharedCaptureBridge = std::shared_ptr<runtime::AsyncMutex<input::CaptureBridge>>;
using ForegroundApp = std::function<std::optional<core::platform::AppInfo>()>;
using ClipboardQueue = runtime::Sender<clipboard::ServerClipboardEvent>;

// A machine's pointer reports closer together than this are one report.
inline constexpr auto kReportWindow = std::chrono::milliseconds(50);

// Why input came back to this machine: 0 to 5 are the link's end reasons.
enum class InputBackReason : std::uint8_t {
  ConnectionClosed = 0,
  ClientTookNoData = 1,
  ClientFellBehind = 2,
  ClientStoppedAnswering = 3,
  MachineConnectedAgain = 4,
  ServerEndedConnection = 5,
  BackShortcut = 6,
  CaptureEnded = 7,
};

inline InputBackReason back_reason_of(network::LinkEndReason reason) {
  return static_cast<InputBackReason>(static_cast<std::uint8_t>(reason));
}

// The client that receives the input right now.
struct ActiveLink {
  std::string machine_name;
  // What this server pressed on that client and has not released.
  input::HeldInput held;
  runtime::Clock::time_point entered;
  network::PeerLink link;
  // Set by the client's connection task from its PointerHeld and PointerKept.
  std::shared_ptr<std::atomic<bool>> pointer_held;
  std::shared_ptr<std::atomic<bool>> pointer_kept;
  core::MachineId machine = 0;
  bool answers_pings = false;
};

// A position for the desktop program: "local" or a client's peer id, and
// the pointer in layout coordinates.
struct InputPositionReport {
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const InputPositionReport&, const InputPositionReport&) = default;
};

struct CrossingLock {
  bool on = false;
  core::MachineId machine = 0;
};

// What the routing task shares with the rest of the daemon; fixed for its life.
struct ForwardHandles {
  SharedState state;
  network::ClientTable clients;
  SharedCaptureBridge capture;
  EventSender events;
  StatusSnapshot snapshot;
  ClipboardQueue clipboard;
  ForegroundApp foreground_app;
  // Places the local cursor when the capture does not; may be absent.
  std::unique_ptr<core::platform::InputInjector> injector;
  bool positions_pointer = false;
  runtime::Clock* clock = &runtime::system_clock();
  // The capture thread's straight way into `route_move_at_once`; may be
  // absent, and then every item comes through the broadcast.
  std::shared_ptr<input::DirectRoute> direct;
};

struct ForwardState {
  ForwardHandles h;
  CrossingLock lock;
  core::ShortcutMatcher matcher;
  // Buttons held down on this machine, in press order.
  input::HeldInput local_held;
  std::optional<std::string> last_report_machine;
  std::optional<InputPositionReport> pending_report;
  std::optional<ActiveLink> active;
  runtime::Clock::time_point last_report_time;
  core::platform::PointerHeldCheck keep_check;
  // The visit of the client being driven.
  std::uint64_t moves = 0;
  std::int64_t total_dx = 0;
  std::int64_t total_dy = 0;
  core::MachineId announced_machine = 0;
  settings::Shortcuts shortcuts = settings::kDefaultShortcuts;
  bool consuming = false;
  bool transferred = false;
  bool relative = false;
  // Moves and keys that only go on to the client are routed without
  // waiting (`route_move_at_once`, `route_key_at_once`); off, every item
  // takes the full step.
  bool moves_at_once = true;
};

ForwardState init_forward_state(ForwardHandles handles, runtime::Clock::time_point start,
                                settings::Shortcuts shortcuts);

// The task: ends on the shutdown signal (or when its sender goes) or when the
// captured items end. At its end the capture stops, the topology's active
// machine is 0 and nothing has been sent to a client that had the input.
asio::awaitable<void> run_input_routing(
    ForwardState state, runtime::BroadcastReceiver<CapturedEvent> items,
    runtime::WatchReceiver<std::vector<core::PortalSegment>> portal_segments,
    runtime::WatchReceiver<settings::Shortcuts> shortcuts, runtime::WatchReceiver<bool> shutdown);

// ---- the steps, each run on the routing task ----

// Withheld and Motion items become peer messages; the others are not sent.
Result<std::vector<std::uint8_t>> captured_event_message(const CapturedEvent& item);

// A Motion item's position report; none for other items or an unnamed client.
std::optional<InputPositionReport> build_input_position(const DaemonState& state,
                                                        const CapturedEvent& item);

// At most one report per 50 ms for one machine; a later one waits for the
// 50 ms timer of the loop.
void report_input_position(ForwardState& s, std::optional<InputPositionReport> report);
// The 50 ms timer fired: sends the report that waited.
void flush_pending_position(ForwardState& s);

asio::awaitable<void> set_input_consumption(ForwardState& s, bool consume);
asio::awaitable<void> apply_shortcuts(ForwardState& s, settings::Shortcuts shortcuts);
asio::awaitable<void> publish_input_transfer(ForwardState& s, core::MachineId active_machine);

// One captured item, by kind: shortcuts, held buttons, the end of capture
// and routing.
asio::awaitable<void> handle_captured_item(ForwardState& s, const CapturedEvent& item);

// What `route_move_at_once` did with a Motion item.
struct MoveAtOnce {
  // false: nothing was changed, and the item needs the full step
  // (`handle_captured_item`).
  bool routed = false;
  // The move was offered to a link that had ended: the input comes back
  // for this reason (`take_input_back`).
  std::optional<InputBackReason> back;
};

// Routes a Motion item that the client with the input simply gets: no
// crossing, no change of relative mode, consumption or transfer, and the
// shared state's lock free at once. `now` is the instant the item is handled
// at, for the position report. The effects are those of the full step.
MoveAtOnce route_move_at_once(ForwardState& s, const core::platform::Motion& motion,
                              runtime::Clock::time_point now);

// Routes a key, button or wheel item that the client with the input simply
// gets, as `route_move_at_once` does a move: not a shortcut's key, nothing
// to change or announce first, the shared state's lock free at once.
MoveAtOnce route_key_at_once(ForwardState& s, const core::platform::Withheld& withheld);

// Releases what is held on the client and tells it the input left, unless
// its link has ended.
void tell_input_left(ActiveLink& link);

// The 250 ms test of a client that answers pings.
asio::awaitable<void> check_liveness(ForwardState& s);

asio::awaitable<void> take_input_back(ForwardState& s, InputBackReason reason);
asio::awaitable<void> toggle_crossing_lock(ForwardState& s);

// Conversions between this machine's screen and the layout, by the
// reference point; both offsets are zero without one.
core::Point screen_to_layout(const DaemonState& state, std::int32_t x, std::int32_t y);
core::Point layout_to_screen(const DaemonState& state, std::int32_t x, std::int32_t y);

}  // namespace velkaro::daemon::service::forward
