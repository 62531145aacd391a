#include "daemon/service/client_loop.hpp"

#include <chrono>
#include <optional>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "daemon/log_ring.hpp"
#include "daemon/service/client_messages.hpp"
#include "daemon/service/client_pointer_reports.hpp"
#include "daemon/service/state_read.hpp"
#include "daemon/service_log.hpp"
#include "runtime/interval.hpp"
#include "runtime/logging.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::service {

namespace proto = core::protocol;
using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::seconds;

namespace {

// The clipboard queue's branch, which leaves the turn for good once the
// queue is closed.
struct ClipboardBranch {
  runtime::Receiver<proto::Message>& rx;
  std::optional<proto::Message> value;
  bool closed = false;
  bool poll() {
    if (closed) return false;
    if ((value = rx.try_receive())) return true;
    closed = rx.finished();
    return false;
  }
  asio::awaitable<void> ready() {
    if (!closed) co_return co_await rx.wait_ready(runtime::detail::OnAbort::kReturn);
    asio::steady_timer never(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
    std::error_code cancelled;
    co_await never.async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
  }
  // A closed queue parks nothing: the branch never fires again.
  bool arm(runtime::SelectWake&, const runtime::detail::WaiterPtr& w) {
    return closed || rx.arm_ready(w);
  }
  void disarm(runtime::SelectWake&, const runtime::detail::Waiter* w) { rx.disarm_ready(w); }
};

std::int64_t whole_seconds(runtime::Clock::duration d) { return duration_cast<seconds>(d).count(); }

// A timer that takes part in a turn only while `on` holds: a tick that
// would do nothing is not armed, and wakes nobody.
struct GatedTick {
  bool on;
  runtime::Interval& tick;
  runtime::Clock& clock;
  bool poll() { return on && tick.poll(); }
  asio::awaitable<void> ready() {
    if (on) {
      co_await tick.ready();
    } else {
      co_await clock.wait_until(runtime::Clock::time_point::max());
    }
  }
  bool arm(runtime::SelectWake& wake, const runtime::detail::WaiterPtr& w) {
    return !on || tick.arm(wake, w);
  }
  void disarm(runtime::SelectWake& wake, const runtime::detail::Waiter* w) {
    if (on) tick.disarm(wake, w);
  }
};

// Whether a keep-awake ping would go out now.
bool keeps_awake(const DaemonState& st) {
  return st.settings.keep_network_awake && st.input_here && st.input_enabled;
}

// Input and pointer messages are a few dozen bytes; a larger frame is never
// one of them and is not decoded twice.
constexpr std::size_t kLargestAtOnce = 64;

// A frame arrived: the liveness test counts from now.
void note_frame(ClientSessionValues& s, InputTurn& turn) {
  turn.last_frame = s.clock->now();
  turn.ping_sent.reset();
}

// Decodes and handles one whole frame on the holder's turn.
asio::awaitable<AfterMessage> handle_frame(ClientSessionValues& s,
                                           std::vector<std::uint8_t>& payload,
                                           std::optional<proto::Message> decoded) {
  const auto input_enabled = [](const DaemonState& st) { return st.input_enabled; };
  const bool enabled = co_await read_state(s.state, input_enabled);
  if (!decoded) {
    auto message = proto::decode_message(payload);
    if (!message) {
      service_log().warn("Failed to decode message: {}", message.error().to_error().text());
      co_return AfterMessage::kGoOn;
    }
    decoded = std::move(*message);
  }
  if (co_await handle_server_message(s, std::move(*decoded), enabled) == AfterMessage::kEndLoop) {
    co_return AfterMessage::kEndLoop;
  }
  if (s.received_events != 0 && s.received_events % 1000 == 0) {
    service_log().info("Received and injected {} events", s.received_events);
  }
  co_return AfterMessage::kGoOn;
}

// Gives the turn back however the handling ends.
struct TurnHeld {
  InputTurn& turn;
  ~TurnHeld() { turn.give_back(); }
};

}  // namespace

asio::awaitable<AtOnce> handle_frame_at_once(ClientSessionValues& s, InputTurn& turn,
                                             ServerFrame& frame) {
  if (!turn.free() || frame.payload.size() > kLargestAtOnce) co_return AtOnce::kHandOn;
  auto message = proto::decode_message(frame.payload);
  if (!message || !(std::holds_alternative<core::InputEvent>(*message) ||
                    std::holds_alternative<core::MouseMoveEvent>(*message))) {
    co_return AtOnce::kHandOn;
  }
  turn.take_now();
  TurnHeld held{turn};
  note_frame(s, turn);
  if (co_await handle_frame(s, frame.payload, std::move(*message)) == AfterMessage::kEndLoop) {
    co_return AtOnce::kLoopEnds;
  }
  co_return AtOnce::kHandled;
}

asio::awaitable<void> run_client_loop(ClientSessionValues& s, ClientLoopInputs& in) {
  auto& clock = *s.clock;
  runtime::Interval status_tick(clock, 500ms, runtime::MissedTick::kBurst);
  runtime::Interval awake_tick(clock, 50ms, runtime::MissedTick::kSkip);
  runtime::Interval alive_tick(clock, 250ms, runtime::MissedTick::kSkip);
  auto& turn = *in.turn;
  turn.last_frame = clock.now();
  turn.ping_sent.reset();
  auto& ping_sent = turn.ping_sent;
  bool input_sent = in.input_enabled_sent;
  // However the loop ends, the reader hands every later frame on.
  struct Closed {
    InputTurn& turn;
    ~Closed() { turn.close(); }
  } closed{turn};

  for (;;) {
    auto role = runtime::on_broadcast(in.role_messages);
    ClipboardBranch clipboard{in.clipboard_outgoing, std::nullopt};
    auto frame = runtime::on_receive(in.frames);
    // The keep-awake tick is armed only while its ping would go out; a change
    // of the setting or the flags is seen at the latest with the next 500 ms
    // tick.
    GatedTick awake_gate{co_await read_state(s.state, keeps_awake), awake_tick, clock};
    const auto ready = co_await runtime::select(runtime::SelectOrder::kRandomStart, role, clipboard,
                                                status_tick, awake_gate, alive_tick, frame);
    // What the reader handles now goes first: it was read before what the
    // loop selected could be handled.
    co_await turn.take();
    TurnHeld held{turn};
    switch (ready) {
      case 0: {
        auto& r = *role.result;
        if (r) {
          if (auto sent = co_await s.send(*r); !sent) {
            service_log().error("Failed to send network message to server: {}",
                                sent.error().text());
            co_return;
          }
        } else if (r.error().is_lagged()) {
          service_log().debug("Client network sender lagged by {} messages", r.error().lagged);
        } else {
          service_log().debug("Client network sender closed");
          co_return;
        }
        break;
      }
      case 1:
        if (auto sent = co_await s.send(*clipboard.value); !sent) {
          service_log().error("Failed to send the clipboard to the server: {}",
                              sent.error().text());
          co_return;
        }
        break;
      case 2: {
        bool enabled = true;
        {
          auto guard = co_await s.state->read();
          enabled = guard->input_enabled;
        }
        if (enabled != input_sent) {
          input_sent = enabled;
          const proto::Message status{proto::InputEnabledMessage{enabled}};
          if (auto sent = co_await s.send(status); !sent) {
            service_log().error("Failed to send receiving status to server: {}",
                                sent.error().text());
            co_return;
          }
        }
        co_await pointer_settle_check(s);
        break;
      }
      case 3: {
        if (!co_await read_state(s.state, keeps_awake)) break;
        const proto::Message ping{proto::Ping{}};
        if (auto sent = co_await s.send(ping); !sent) {
          service_log().error("Failed to send a keep-awake ping to the server: {}",
                              sent.error().text());
          co_return;
        }
        break;
      }
      case 4: {
        const auto now = clock.now();
        if (!ping_sent) {
          if (whole_seconds(now - turn.last_frame) < 1) break;
          ping_sent = now;
          const proto::Message ping{proto::Ping{}};
          if (auto sent = co_await s.send(ping); !sent) {
            service_log().error("Failed to ask the server whether it is still there: {}",
                                sent.error().text());
            co_return;
          }
        } else if (whole_seconds(now - *ping_sent) >= 2) {
          service_log().warn("{} answered nothing for 2 s, reconnecting", s.server_name);
          co_await push_daemon_log(s.state, s.events, "warn", "Network",
                                   s.server_name + " stopped answering");
          co_return;
        }
        break;
      }
      default: {
        if (!frame.value) {
          service_log().error("Connection lost: the reader ended");
          co_return;
        }
        auto& f = *frame.value;
        switch (f.kind) {
          case ServerFrame::Kind::kLengthUnread:
            service_log().error("Connection lost: {}", f.error);
            co_return;
          case ServerFrame::Kind::kBadLength:
            service_log().error("Invalid message length: {}", f.length);
            co_return;
          case ServerFrame::Kind::kBodyUnread:
            service_log().error("Failed to read message: {}", f.error);
            co_return;
          case ServerFrame::Kind::kEnded:
            co_return;
          case ServerFrame::Kind::kFrame:
            break;
        }
        note_frame(s, turn);
        if (co_await handle_frame(s, f.payload, std::nullopt) == AfterMessage::kEndLoop) co_return;
        break;
      }
    }
  }
}

}  // namespace velkaro::daemon::service
