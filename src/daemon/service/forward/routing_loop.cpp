// The routing task's loop: seven waits, always tested in the same order.

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "daemon/service/forward/forward.hpp"
#include "daemon/service/forward/forward_log.hpp"
#include "runtime/interval.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::service::forward {

namespace {

using namespace std::chrono_literals;

constexpr auto kLivenessPeriod = 250ms;

// Waits until the task is cancelled.
asio::awaitable<void> forever(runtime::Clock& clock) {
  co_await clock.wait_until(runtime::Clock::time_point::max());
}

// A branch that takes part only while `on` holds.
template <typename B>
struct WhileBranch {
  bool on;
  B& branch;
  runtime::Clock& clock;
  bool poll() { return on && branch.poll(); }
  asio::awaitable<void> ready() {
    if (on) {
      co_await branch.ready();
    } else {
      co_await forever(clock);
    }
  }
  bool arm(runtime::SelectWake& wake, const runtime::detail::WaiterPtr& w) {
    return !on || branch.arm(wake, w);
  }
  void disarm(runtime::SelectWake& wake, const runtime::detail::Waiter* w) {
    if (on) branch.disarm(wake, w);
  }
};

// A clock's branch whose first poll in a pass compares the instant the pass
// began with the branch's deadline instead of reading the clock once more;
// later polls, after the pass has waited, ask the branch itself.
template <typename B>
struct DueBranch {
  B& branch;
  runtime::Clock::time_point pass_start;
  runtime::Clock::time_point due;
  bool first = true;
  bool poll() {
    if (std::exchange(first, false) && pass_start < due) return false;
    return branch.poll();
  }
  asio::awaitable<void> ready() { return branch.ready(); }
  bool arm(runtime::SelectWake& wake, const runtime::detail::WaiterPtr& w) {
    return branch.arm(wake, w);
  }
  void disarm(runtime::SelectWake& wake, const runtime::detail::Waiter* w) {
    branch.disarm(wake, w);
  }
};

// The end of the active link.
struct LinkEndBranch {
  const network::PeerLink& link;
  std::optional<network::LinkEndReason> reason;
  bool poll() { return (reason = network::link_end_reason(link)).has_value(); }
  asio::awaitable<void> ready() { (void)co_await network::wait_link_change(link); }
  // Armed waits watch the link's end themselves, with a subscription taken
  // when armed, as `wait_link_change` does.
  std::optional<runtime::WatchReceiver<std::uint8_t>> end;
  bool arm(runtime::SelectWake&, const runtime::detail::WaiterPtr& w) {
    end.emplace(link.shared().queues->subscribe_end());
    return end->borrow() == network::detail::kLinkOpen && end->arm_ready(w);
  }
  void disarm(runtime::SelectWake&, const runtime::detail::Waiter* w) { end->disarm_ready(w); }
};

// A change of a watch; a watch whose sender is gone never fires again.
template <typename T>
struct WatchBranch {
  runtime::WatchReceiver<T>& rx;
  runtime::Clock& clock;
  bool poll() { return rx.has_changed(); }
  asio::awaitable<void> ready() {
    if (rx.sender_gone() && !rx.has_changed()) {
      co_await forever(clock);
    } else {
      co_await rx.wait_ready(runtime::detail::OnAbort::kReturn);
    }
  }
  bool arm(runtime::SelectWake&, const runtime::detail::WaiterPtr& w) {
    if (rx.sender_gone() && !rx.has_changed()) return true;
    return rx.arm_ready(w);
  }
  void disarm(runtime::SelectWake&, const runtime::detail::Waiter* w) { rx.disarm_ready(w); }
};

// What every end of the task does: local input is no longer withheld, the
// capture stops and the layout says the input is here. The client that had
// the input is told nothing.
asio::awaitable<void> finish(ForwardState& s) {
  {
    auto bridge = co_await s.h.capture->lock();
    if (auto* capture = bridge->capture()) capture->set_remote(false);
    if (auto stopped = input::stop_capture_bridge(*bridge); !stopped)
      forward_log()->warn("Failed to stop input capture during server shutdown: {}",
                          stopped.error().text());
  }
  s.active.reset();
  auto guard = co_await s.h.state->write();
  guard->topology.active_machine = core::kLocalMachine;
}

// The task's hold on its state against a capture thread's straight route:
// held whenever the task handles or looks at the state, let go only while it
// waits. Without a straight route it does nothing.
class Ownership {
 public:
  explicit Ownership(ForwardState& s) : direct_(s.h.direct.get()) {
    if (!direct_) return;
    direct_->own();
    owned_ = true;
    // Only keys and moves that the client with the input simply gets, and
    // moves only when their position report needs no timer the waiting loop
    // has not armed: one that goes out at once, or one that joins a report
    // already waiting.
    direct_->set_route([&s](const CapturedEvent& item) {
      if (!s.active || network::link_end_reason(s.active->link)) return false;
      // A key whose link ends while it is offered is seen by the loop's
      // link branch, as a move is below.
      if (const auto* withheld = std::get_if<core::platform::Withheld>(&item))
        return route_key_at_once(s, *withheld).routed;
      const auto* motion = std::get_if<core::platform::Motion>(&item);
      if (!motion) return false;
      const auto now = s.h.clock->now();
      if (!s.pending_report && now - s.last_report_time < kReportWindow) return false;
      // A link that ends while the move is offered is seen by the loop's
      // link branch, which takes the input back for its reason.
      return route_move_at_once(s, *motion, now).routed;
    });
  }
  ~Ownership() {
    if (!direct_) return;
    if (!owned_) direct_->own();
    direct_->set_route(nullptr);
    direct_->give_back();
  }
  void let_go() {
    if (direct_ && owned_) direct_->give_back();
    owned_ = false;
  }
  void take() {
    if (direct_ && !owned_) direct_->own();
    owned_ = true;
  }
  // `n` items of the broadcast were handled or dropped.
  void done(std::uint64_t n = 1) {
    if (direct_) direct_->note_done(n);
  }

 private:
  input::DirectRoute* direct_;
  bool owned_ = false;
};

// A task aborted at a wait never reaches `finish`; what it leaves behind is
// put right here, as far as that can be done without waiting.
struct AbortCleanup {
  ForwardState& s;
  bool finished = false;
  ~AbortCleanup() {
    if (finished) return;
    if (auto bridge = s.h.capture->try_lock()) {
      if (auto* capture = (*bridge)->capture()) capture->set_remote(false);
    }
    if (auto guard = s.h.state->try_write())
      (*guard)->topology.active_machine = core::kLocalMachine;
  }
};

}  // namespace

asio::awaitable<void> run_input_routing(
    ForwardState s, runtime::BroadcastReceiver<CapturedEvent> items,
    runtime::WatchReceiver<std::vector<core::PortalSegment>> portal_segments,
    runtime::WatchReceiver<settings::Shortcuts> shortcuts, runtime::WatchReceiver<bool> shutdown) {
  runtime::Clock& clock = *s.h.clock;
  AbortCleanup cleanup{s};
  Ownership owner{s};
  co_await apply_shortcuts(s, shortcuts.borrow_and_update());
  runtime::Interval liveness(clock, kLivenessPeriod, runtime::MissedTick::kDelay);
  // The instant a pass begins at: read once per pass, or taken over from the
  // pass before when that one routed a move at once and so has just read it.
  std::optional<runtime::Clock::time_point> carried_start;
  for (;;) {
    const runtime::Clock::time_point pass_start =
        carried_start ? *std::exchange(carried_start, std::nullopt) : clock.now();
    runtime::ChangedBranch<bool> stop = runtime::on_changed(shutdown);
    std::optional<LinkEndBranch> link_end;
    if (s.active) link_end.emplace(LinkEndBranch{s.active->link, std::nullopt, std::nullopt});
    runtime::DeadlineBranch report_deadline =
        runtime::on_deadline(clock, pass_start + kReportWindow);
    DueBranch<runtime::DeadlineBranch> report_timer{report_deadline, pass_start,
                                                    report_deadline.deadline};
    DueBranch<runtime::Interval> tick{liveness, pass_start, liveness.next_deadline()};
    WatchBranch<std::vector<core::PortalSegment>> segments{portal_segments, clock};
    WatchBranch<settings::Shortcuts> shortcut_change{shortcuts, clock};
    runtime::BroadcastBranch<CapturedEvent> item = runtime::on_broadcast(items);

    struct LinkGate {
      std::optional<LinkEndBranch>& b;
      runtime::Clock& clock;
      bool poll() { return b && b->poll(); }
      asio::awaitable<void> ready() {
        if (b) {
          co_await b->ready();
        } else {
          co_await forever(clock);
        }
      }
      bool arm(runtime::SelectWake& wake, const runtime::detail::WaiterPtr& w) {
        return !b || b->arm(wake, w);
      }
      void disarm(runtime::SelectWake& wake, const runtime::detail::Waiter* w) {
        if (b) b->disarm(wake, w);
      }
    } link_gate{link_end, clock};
    WhileBranch<DueBranch<runtime::DeadlineBranch>> timer_gate{s.pending_report.has_value(),
                                                               report_timer, clock};
    WhileBranch<DueBranch<runtime::Interval>> tick_gate{s.active.has_value(), tick, clock};

    owner.let_go();
    const std::size_t chosen =
        co_await runtime::select(runtime::SelectOrder::kFixed, stop, link_gate, timer_gate,
                                 segments, shortcut_change, tick_gate, item);
    owner.take();
    switch (chosen) {
      case 0:
        forward_log()->debug("Input forwarding task received shutdown");
        cleanup.finished = true;
        co_await finish(s);
        co_return;
      case 1:
        co_await take_input_back(s, back_reason_of(*link_end->reason));
        break;
      case 2:
        flush_pending_position(s);
        break;
      case 3: {
        const auto list = portal_segments.borrow_and_update();
        auto bridge = co_await s.h.capture->lock();
        if (auto* capture = bridge->capture()) capture->set_portal_segments(list);
        break;
      }
      case 4:
        co_await apply_shortcuts(s, shortcuts.borrow_and_update());
        break;
      case 5:
        co_await check_liveness(s);
        break;
      default: {
        auto& result = *item.result;
        // Counted as handled once this branch is done with it.
        struct Handled {
          Ownership& owner;
          std::uint64_t n;
          ~Handled() { owner.done(n); }
        } handled{owner, result ? 1u : (result.error().is_lagged() ? result.error().lagged : 0u)};
        if (result) {
          if (const auto* motion = std::get_if<core::platform::Motion>(&*result)) {
            const auto now = clock.now();
            const MoveAtOnce at_once = route_move_at_once(s, *motion, now);
            if (at_once.back) {
              co_await take_input_back(s, *at_once.back);
            } else if (at_once.routed) {
              carried_start = now;
            } else {
              co_await handle_captured_item(s, *result);
            }
            break;
          }
          if (const auto* withheld = std::get_if<core::platform::Withheld>(&*result)) {
            const MoveAtOnce at_once = route_key_at_once(s, *withheld);
            if (at_once.back) {
              co_await take_input_back(s, *at_once.back);
              break;
            }
            if (at_once.routed) break;
          }
          co_await handle_captured_item(s, *result);
        } else if (result.error().is_lagged()) {
          forward_log()->warn("Input forwarding fell behind and dropped {} events",
                              result.error().lagged);
        } else {
          forward_log()->debug("Input capture channel closed");
          cleanup.finished = true;
          co_await finish(s);
          co_return;
        }
        break;
      }
    }
  }
}

}  // namespace velkaro::daemon::service::forward
