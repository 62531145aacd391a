// Bringing input back to this machine, and the keep shortcut: the crossing
// lock on a client, or the crossing of links for the whole daemon.

#include <string>
#include <utility>

#include "core/protocol/message.hpp"
#include "core/shortcuts/shortcut.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/service/forward/forward.hpp"
#include "daemon/service/forward/forward_log.hpp"
#include "daemon/status.hpp"

namespace velkaro::daemon::service::forward {

namespace {

namespace ev = ipc::messages::event;

constexpr const char* kBackBody = "The pointer is back on this machine.";

std::string_view reason_text(InputBackReason reason) {
  switch (reason) {
    case InputBackReason::BackShortcut:
      return "the back shortcut";
    case InputBackReason::CaptureEnded:
      return "the capture ended";
    default:
      return network::link_end_text(static_cast<network::LinkEndReason>(reason));
  }
}

std::optional<std::string> notice_title(InputBackReason reason, const std::string& name) {
  switch (reason) {
    case InputBackReason::ConnectionClosed:
      return name + " disconnected";
    case InputBackReason::ClientTookNoData:
    case InputBackReason::ClientFellBehind:
    case InputBackReason::ClientStoppedAnswering:
      return name + " stopped answering";
    default:
      return std::nullopt;
  }
}

}  // namespace

asio::awaitable<void> take_input_back(ForwardState& s, InputBackReason reason) {
  std::optional<ActiveLink> link = std::exchange(s.active, std::nullopt);
  std::optional<InputPositionReport> report;
  {
    auto guard = co_await s.h.state->write();
    const core::MachineId was = guard->topology.active_machine;
    guard->topology.active_machine = core::kLocalMachine;
    if (was == core::kLocalMachine && !link) co_return;
    if (const auto& ref = guard->reference_point) {
      const core::Point home = screen_to_layout(*guard, ref->home_x, ref->home_y);
      guard->topology.cursor_x = home.x;
      guard->topology.cursor_y = home.y;
      report = InputPositionReport{"local", home.x, home.y};
    }
  }
  const std::string name = link ? link->machine_name : std::string("another machine");
  switch (reason) {
    case InputBackReason::CaptureEnded:
      forward_log()->info("The system ended the capture; input is back from {}", name);
      break;
    case InputBackReason::BackShortcut:
      forward_log()->info("{} took the input back from {}", core::shortcut_label(s.shortcuts.back),
                          name);
      break;
    default:
      forward_log()->warn("Input is back from {}: {}", name, reason_text(reason));
      break;
  }
  const auto title = notice_title(reason, name);
  if (link) tell_input_left(*link);
  co_await set_input_consumption(s, false);
  co_await publish_input_transfer(s, core::kLocalMachine);
  report_input_position(s, std::move(report));
  if (title) {
    co_await push_daemon_log(
        s.h.state, s.h.events, "warn", "Input",
        "Input is back from " + name + ": " + std::string(reason_text(reason)));
    s.h.events.send(ev::Notice{*title, kBackBody});
  }
}

asio::awaitable<void> toggle_crossing_lock(ForwardState& s) {
  const std::string keep = core::shortcut_label(s.shortcuts.keep);
  const std::string back = core::shortcut_label(s.shortcuts.back);
  if (s.active) {
    const core::MachineId machine = s.active->machine;
    const std::string& name = s.active->machine_name;
    const bool on = !(s.lock.on && s.lock.machine == machine);
    s.lock = CrossingLock{on, machine};
    forward_log()->info("{} {} the input on {}", keep, on ? "keeps" : "no longer keeps", name);
    core::protocol::NoticeMessage notice;
    if (on) {
      notice.title = "Keyboard and mouse stay on " + name;
      notice.body = keep + " lets them cross linked edges again, " + back + " brings them back.";
    } else {
      notice.title = "Keyboard and mouse cross linked edges again";
      notice.body = keep + " keeps them on " + name + ".";
    }
    (void)network::try_queue_frame(s.active->link,
                                   core::protocol::encode_message(std::move(notice)));
    co_return;
  }
  bool enabled = true;
  std::optional<ipc::records::DaemonStatus> status;
  {
    auto guard = co_await s.h.state->write();
    guard->input_enabled = !guard->input_enabled;
    enabled = guard->input_enabled;
    status = build_daemon_status(*guard);
  }
  if (s.h.snapshot) {
    auto snapshot = co_await s.h.snapshot->write();
    *snapshot = std::move(*status);
  }
  forward_log()->info("{} switched the crossing of links {}", keep, enabled ? "on" : "off");
  s.h.events.send(ev::InputEnabledChanged{enabled});
  if (enabled) {
    s.h.events.send(ev::Notice{"Keyboard and mouse cross linked edges again",
                               keep + " keeps them on this machine."});
  } else {
    s.h.events.send(ev::Notice{"Keyboard and mouse stay on this machine",
                               keep + " lets them cross linked edges again."});
  }
}

}  // namespace velkaro::daemon::service::forward
