#pragma once

// The routing task among fakes: a capture and an injector that record their
// calls, a client whose link writes into a recording stream, the control
// events and the clipboard queue, all in one ordered call log, and a clock
// the test moves.
//
// The task runs on a single-threaded io_context; the links' writers run on a
// second one that the log polls before every entry, so that a frame queued
// before a capture call appears before it.

#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "async_test.hpp"
#include "core/protocol/message.hpp"
#include "core/topology/topology.hpp"
#include "daemon/service/forward/forward.hpp"
#include "fake_platform.hpp"

namespace velkaro::daemon::service::forward::testing {

using core::platform::Ended;
using core::platform::Motion;
using core::platform::Passed;
using core::platform::Withheld;
using ipc::messages::IpcEvent;
namespace ev = ipc::messages::event;

inline constexpr core::MachineId kClient = 7;
inline constexpr core::MachineId kOther = 9;
inline constexpr std::uint16_t kEsc = 41;
inline constexpr std::uint16_t kUsageA = 4;
inline constexpr std::uint16_t kLeftCtrl = 224;
inline constexpr std::uint16_t kLeftShift = 225;
inline constexpr std::uint16_t kLeftAlt = 226;

// One list of everything the fakes saw, in order.
struct CallLog {
  std::vector<std::string> lines;
  std::function<void()> collect;  // moves pending frames and events into `lines`
  void add(std::string line) {
    if (collect) collect();
    lines.push_back(std::move(line));
  }
};

class LoggedCapture final : public core::platform::InputCapture {
 public:
  explicit LoggedCapture(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  bool held = false;  // what pointer_held answers
  bool positions = false;

  Result<void> start(core::platform::CaptureSender) override { return {}; }
  Result<void> stop() override {
    log_->add("capture stop");
    return {};
  }
  bool is_running() const override { return false; }
  void set_remote(bool remote) override {
    log_->add(std::string("set_remote ") + (remote ? "true" : "false"));
  }
  bool positions_pointer() const override { return positions; }
  Result<void> warp_cursor(std::int32_t x, std::int32_t y) override {
    log_->add("warp_cursor " + std::to_string(x) + " " + std::to_string(y));
    return {};
  }
  void set_portal_segments(std::span<const core::PortalSegment> s) override {
    log_->add("set_portal_segments " + std::to_string(s.size()));
  }
  bool pointer_held() override { return held; }
  void set_relative(bool relative) override {
    log_->add(std::string("set_relative ") + (relative ? "true" : "false"));
  }
  void set_hook_shortcut(std::optional<core::platform::HookShortcut> s) override {
    log_->add(
        "set_hook_shortcut " +
        (s ? std::to_string(s->usage) + "+" + std::to_string(s->modifiers) : std::string("none")));
  }

 private:
  std::shared_ptr<CallLog> log_;
};

// A RecordingInjector whose calls go to the one log as well.
class LoggedInjector final : public core::platform::InputInjector {
 public:
  LoggedInjector(std::shared_ptr<CallLog> log, std::shared_ptr<fakes::InjectorLog> calls)
      : log_(std::move(log)), calls_(std::move(calls)), inner_(calls_) {}
  Result<void> inject(const core::InputEvent& e) override { return note(inner_.inject(e)); }
  Result<void> move_by(std::int32_t dx, std::int32_t dy) override {
    return note(inner_.move_by(dx, dy));
  }
  Result<void> set_cursor_position(std::int32_t x, std::int32_t y) override {
    return note(inner_.set_cursor_position(x, y));
  }
  Result<core::platform::Point> cursor_position() override { return inner_.cursor_position(); }
  Result<void> set_cursor_visible(bool v) override { return note(inner_.set_cursor_visible(v)); }
  bool pointer_held() override { return false; }
  Result<void> move_relative(std::int32_t dx, std::int32_t dy) override {
    return note(inner_.move_relative(dx, dy));
  }

 private:
  Result<void> note(Result<void> r) {
    log_->add("injector " + calls_->calls.back());
    return r;
  }
  std::shared_ptr<CallLog> log_;
  std::shared_ptr<fakes::InjectorLog> calls_;
  fakes::RecordingInjector inner_;
};

inline std::string describe_input(const core::InputEvent& e) {
  return std::visit(
      [](const auto& v) -> std::string {
        using E = std::decay_t<decltype(v)>;
        auto usage = [](std::optional<std::uint16_t> u) {
          return u ? std::to_string(*u) : std::string("-");
        };
        if constexpr (std::is_same_v<E, core::KeyDown>) {
          return "KeyDown " + std::to_string(v.scancode) + " " + usage(v.usage);
        } else if constexpr (std::is_same_v<E, core::KeyUp>) {
          return "KeyUp " + std::to_string(v.scancode) + " " + usage(v.usage);
        } else if constexpr (std::is_same_v<E, core::MouseButtonDown>) {
          return "ButtonDown " + std::to_string(static_cast<int>(v.button.kind));
        } else if constexpr (std::is_same_v<E, core::MouseButtonUp>) {
          return "ButtonUp " + std::to_string(static_cast<int>(v.button.kind));
        } else {
          return "Scroll";
        }
      },
      e);
}

inline std::string describe_message(const core::protocol::Message& m) {
  using namespace core::protocol;
  if (const auto* s = std::get_if<SwitchMessage>(&m))
    return "SwitchTo " + std::to_string(s->to_machine) + " " + std::to_string(s->cursor_x) + " " +
           std::to_string(s->cursor_y);
  if (const auto* mv = std::get_if<core::MouseMoveEvent>(&m))
    return "MouseMove " + std::to_string(mv->dx) + " " + std::to_string(mv->dy);
  if (const auto* in = std::get_if<core::InputEvent>(&m)) return describe_input(*in);
  if (const auto* n = std::get_if<NoticeMessage>(&m)) return "Notice " + n->title + " | " + n->body;
  return std::string(message_variant_name(m));
}

inline std::string describe_event(const IpcEvent& e) {
  if (const auto* p = std::get_if<ev::InputPosition>(&e))
    return "inputPosition " + p->machine_id + " " + std::to_string(p->x) + " " +
           std::to_string(p->y);
  if (const auto* t = std::get_if<ev::InputTransferChanged>(&e))
    return std::string("inputTransferChanged ") + (t->transferred ? "true" : "false");
  if (const auto* en = std::get_if<ev::InputEnabledChanged>(&e))
    return std::string("inputEnabledChanged ") + (en->enabled ? "true" : "false");
  if (const auto* n = std::get_if<ev::Notice>(&e)) return "notice " + n->title + " | " + n->body;
  if (const auto* l = std::get_if<ev::DaemonLog>(&e))
    return "ring " + l->record.level + " " + l->record.source + " " + l->record.message;
  return "event " + std::to_string(e.index());
}

// Writes every frame, as the message it carries, into the log of the link
// of `machine`.
class RecordingStream final : public network::LinkStream {
 public:
  RecordingStream(std::shared_ptr<CallLog> log, core::MachineId machine)
      : log_(std::move(log)), machine_(machine) {}
  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> bytes) override {
    auto m = core::protocol::decode_message(bytes.subspan(4));
    log_->lines.push_back("to " + std::to_string(machine_) + ": " +
                          (m ? describe_message(*m) : std::string("undecodable")));
    co_return Result<void>{};
  }
  void cancel() override {}

 private:
  std::shared_ptr<CallLog> log_;
  core::MachineId machine_;
};

// This machine's 1920x1080 display at (0, 0) and a client's at (1920, 0),
// linked both ways; a second client's display below this one, linked too.
inline core::Topology two_machines() {
  core::Topology t;
  core::Monitor here{core::MonitorId{1}, core::kLocalMachine, "here", 0, 0, 1920, 1080, 1.0, {}};
  core::Monitor there{core::MonitorId{2}, kClient, "there", 1920, 0, 1920, 1080, 1.0, {}};
  core::Monitor below{core::MonitorId{3}, kOther, "below", 0, 1080, 1920, 1080, 1.0, {}};
  here.edges.right = core::Portal{core::MonitorId{2}, core::EdgeSide::Left, 0.0, 1.0};
  here.edges.bottom = core::Portal{core::MonitorId{3}, core::EdgeSide::Top, 0.0, 1.0};
  there.edges.left = core::Portal{core::MonitorId{1}, core::EdgeSide::Right, 0.0, 1.0};
  below.edges.top = core::Portal{core::MonitorId{1}, core::EdgeSide::Bottom, 0.0, 1.0};
  core::insert_monitor(t, here);
  core::insert_monitor(t, there);
  core::insert_monitor(t, below);
  return t;
}

inline DaemonState routing_state() {
  auto made = new_daemon_state("server");
  if (!made) throw std::runtime_error(made.error().text());
  DaemonState s = std::move(*made);
  static_cast<core::Topology&>(s.topology) = two_machines();
  s.reference_point = ReferencePoint{0, 0, 960, 540};
  s.machine_names["peer-bravo"] = kClient;
  s.machine_names["peer-charlie"] = kOther;
  return s;
}

class RoutingHarness {
 public:
  RoutingHarness() {
    log_->collect = [this] { collect(); };
    auto capture = std::make_unique<LoggedCapture>(log_);
    capture_ = capture.get();
    bridge_ = std::make_shared<runtime::AsyncMutex<input::CaptureBridge>>(
        input::CaptureBridge(std::move(capture)));
    events_rx_ = events_.subscribe();
    auto [tx, rx] = runtime::unbounded_queue<clipboard::ServerClipboardEvent>();
    clipboard_tx_ = std::move(tx);
    clipboard_rx_ = std::move(rx);
  }

  RoutingHarness(const RoutingHarness&) = delete;
  RoutingHarness& operator=(const RoutingHarness&) = delete;
  ~RoutingHarness() {
    stop_.send(true);
    velkaro::testing::drain(io_);
    // The capture's last calls come while the members go; nothing is
    // collected from them any more.
    log_->collect = {};
    velkaro::testing::drain(io_);
    for (auto& [machine, link] : links_)
      network::link_set_close_reason(link, network::LinkEndReason::ServerEndedConnection);
    if (auto table = clients_->try_lock()) (*table)->clear();
    links_.clear();
    velkaro::testing::drain(link_io_);
    velkaro::testing::drain(io_);
  }

  // A registered client whose link records what it is sent.
  network::PeerLink& add_client(core::MachineId machine, std::string name,
                                bool answers_pings = false) {
    auto link = network::spawn_link(link_io_.get_executor(),
                                    std::make_unique<RecordingStream>(log_, machine), clock_);
    auto table = clients_->try_lock();
    EXPECT_TRUE(table.has_value());
    network::ClientEntry entry{"peer-" + name, std::move(name), "", link, answers_pings};
    held_flags_[machine] = entry.pointer_held;
    kept_flags_[machine] = entry.pointer_kept;
    (*table)->insert_or_assign(machine, std::move(entry));
    return links_.emplace(machine, link).first->second;
  }

  // The routing state over the harness's fakes, as `start` hands it to the
  // task; tests of single steps run them on it by hand (`run`).
  ForwardState make_state(bool with_injector = true) {
    ForwardHandles h;
    h.state = state_;
    h.clients = clients_;
    h.capture = bridge_;
    h.events = events_;
    h.snapshot = snapshot_;
    h.clipboard = clipboard_tx_;
    h.foreground_app = [this] { return windows_.foreground_app(); };
    if (with_injector) h.injector = std::make_unique<LoggedInjector>(log_, injector_calls_);
    h.positions_pointer = capture_->positions;
    h.clock = &clock_;
    auto state = init_forward_state(std::move(h), clock_.now(), settings::kDefaultShortcuts);
    state.moves_at_once = moves_at_once_;
    return state;
  }

  void start(bool with_injector = true) {
    ForwardState state = make_state(with_injector);
    {
      auto st = state_->try_read();
      segments_rx_.emplace((*st)->portal_segments.subscribe());
      shortcuts_rx_.emplace((*st)->shortcuts.subscribe());
    }
    asio::co_spawn(io_,
                   run_input_routing(std::move(state), items_.subscribe(), std::move(*segments_rx_),
                                     std::move(*shortcuts_rx_), stop_.subscribe()),
                   [this](std::exception_ptr e) {
                     ended_ = true;
                     failed_ = e != nullptr;
                   });
    settle();
    start_log_ = std::exchange(log_->lines, {});
  }

  // Runs a step to its end, then everything it made ready.
  void run(asio::awaitable<void> step) {
    bool done = false;
    asio::co_spawn(io_, std::move(step), [&done](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      done = true;
    });
    settle();
    EXPECT_TRUE(done);
  }

  // Runs everything that is ready, the loop and the links' writers.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      velkaro::testing::drain(io_);
      velkaro::testing::drain(link_io_);
    }
    collect();
  }

  void feed(core::platform::CapturedEvent item) {
    items_.send(std::move(item));
    settle();
  }
  void advance(runtime::Clock::duration d) {
    clock_.advance(d);
    settle();
  }
  // A move from (x, y) on this machine's screen.
  void move(std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy) {
    feed(Motion{x, y, ++time_ms_, dx, dy});
  }
  void key(std::uint16_t usage, bool down, bool withheld = true) {
    core::InputEvent e = down ? core::InputEvent{core::KeyDown{usage + 100u, usage}}
                              : core::InputEvent{core::KeyUp{usage + 100u, usage}};
    if (withheld) {
      feed(Withheld{e});
    } else {
      feed(Passed{e});
    }
  }
  // Ctrl+Alt(+Shift)+Esc pressed and released; modifiers passed or withheld.
  void shortcut(bool with_shift, bool withheld) {
    key(kLeftCtrl, true, withheld);
    key(kLeftAlt, true, withheld);
    if (with_shift) key(kLeftShift, true, withheld);
    key(kEsc, true, true);
    key(kEsc, false, true);
    if (with_shift) key(kLeftShift, false, withheld);
    key(kLeftAlt, false, withheld);
    key(kLeftCtrl, false, withheld);
  }
  // Crosses into the client on the right from near the edge.
  void cross_right() { move(1915, 500, 10, 0); }

  std::vector<std::string> take_log() {
    collect();
    return std::exchange(log_->lines, {});
  }
  // The lines that contain `part`.
  std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                      const std::string& part) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }

  core::MachineId active_machine() { return (*state_->try_read())->topology.active_machine; }
  core::Point cursor() {
    auto st = state_->try_read();
    return {(*st)->topology.cursor_x, (*st)->topology.cursor_y};
  }

  void collect() {
    velkaro::testing::drain(link_io_);
    for (;;) {
      auto e = events_rx_.try_receive();
      if (!e) break;
      log_->lines.push_back(describe_event(*e));
    }
    while (auto item = clipboard_rx_.try_receive()) {
      if (const auto* a = std::get_if<clipboard::ActiveMachineChanged>(&*item))
        log_->lines.push_back("ActiveMachineChanged " + std::to_string(a->previous) + " " +
                              std::to_string(a->current));
    }
  }

  asio::io_context io_;
  asio::io_context link_io_;
  runtime::ManualClock clock_;
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
  std::shared_ptr<fakes::InjectorLog> injector_calls_ = std::make_shared<fakes::InjectorLog>();
  LoggedCapture* capture_ = nullptr;
  SharedCaptureBridge bridge_;
  SharedState state_ = share_state(routing_state());
  network::ClientTable clients_ = network::new_client_table();
  EventSender events_ = runtime::broadcast_channel<IpcEvent>(256);
  runtime::BroadcastReceiver<IpcEvent> events_rx_;
  StatusSnapshot snapshot_ = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
  ClipboardQueue clipboard_tx_;
  runtime::Receiver<clipboard::ServerClipboardEvent> clipboard_rx_;
  runtime::BroadcastSender<core::platform::CapturedEvent> items_ =
      runtime::broadcast_channel<core::platform::CapturedEvent>(1000);
  runtime::WatchSender<bool> stop_{false};
  std::optional<runtime::WatchReceiver<std::vector<core::PortalSegment>>> segments_rx_;
  std::optional<runtime::WatchReceiver<settings::Shortcuts>> shortcuts_rx_;
  fakes::WindowTable windows_;
  std::map<core::MachineId, network::PeerLink> links_;
  std::map<core::MachineId, std::shared_ptr<std::atomic<bool>>> held_flags_;
  std::map<core::MachineId, std::shared_ptr<std::atomic<bool>>> kept_flags_;
  std::uint64_t time_ms_ = 1000;
  // Whether the task routes plain moves at once, or every item through the
  // full step.
  bool moves_at_once_ = true;
  std::vector<std::string> start_log_;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace velkaro::daemon::service::forward::testing
