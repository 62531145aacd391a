#pragma once
// What one client session keeps once its server let it in: who the server
// is, the injector, the pointer values behind the reports, the counters,
// and how a message reaches the server. The message handling, the pointer
// reports and the loop all work on one of these, in the session's task.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/ids.hpp"
#include "core/platform/pointer_keeping.hpp"
#include "core/platform/running_apps.hpp"
#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/message.hpp"
#include "daemon/clipboard/client_clipboard_task.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/client_injector.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::service {

// The pointer values of a session; `reset_on_switch` runs on every SwitchTo.
struct PointerValues {
  core::platform::PointerHoldDebounce held;
  core::platform::PointerHeldCheck kept_cache;
  bool kept_sent = false;
  std::int64_t dx_since_switch = 0;
  std::int64_t dy_since_switch = 0;
  std::uint64_t moves_since_switch = 0;
  std::optional<runtime::Clock::time_point> last_move;         // the settle mark
  std::optional<runtime::Clock::time_point> last_move_report;  // at most one per 50 ms

  void reset_on_switch() {
    held = {};
    kept_sent = false;
    dx_since_switch = 0;
    dy_since_switch = 0;
    moves_since_switch = 0;
  }
};

// Sends one message to the server within the session's time limit.
using ServerSend = std::function<asio::awaitable<Result<void>>(const core::protocol::Message&)>;

struct ClientSessionValues {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  runtime::Clock* clock = &runtime::system_clock();
  ServerSend send;
  // The foreground application, for the kept check.
  std::function<std::optional<core::platform::AppInfo>()> foreground =
      core::platform::foreground_app;

  std::optional<input::ClientInjector> injector;
  // This machine's id as the server knows it (the Hello's).
  core::MachineId machine_id = 0;
  std::string server_name;
  std::string peer_id;
  std::string server_fingerprint;
  asio::ip::tcp::endpoint server_address;
  std::shared_ptr<const security::LocalIdentity> identity;
  bool server_takes_held = false;  // "held-pointer"
  bool server_takes_kept = false;  // "kept-pointer"

  // Where the session starts what it does not wait for (a serving task):
  // the runtime's threads, which the link's own thread leaves to other
  // work. None: the executor of the handling itself.
  asio::any_io_executor tasks;

  core::protocol::ClipboardReassembly reassembly;
  runtime::Sender<clipboard::ClientClipboardEvent> clipboard_inbox;
  std::shared_ptr<files::OfferQueue> offers;

  // Every Input and MouseMove received, injected or not.
  std::uint64_t received_events = 0;
  PointerValues pointer;
};

}  // namespace velkaro::daemon::service
