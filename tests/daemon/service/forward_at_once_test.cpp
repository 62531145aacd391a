// Moves that go on to the client with the input are routed at once, without
// the full step's waits; they must do exactly what the full step does, and
// leave everything else to it untouched.

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../network/log_capture.hpp"
#include "forward_fixture.hpp"

namespace velkaro::daemon::service::forward::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The client's display spans x 1920..3839 and y 0..1079; only its left edge
// is linked (back to this machine).
constexpr core::Point kInside{2500, 500};

// A harness whose client bravo has the input, and the routing state that
// gave it to it, for steps run by hand.
struct OnTheClient {
  RoutingHarness h;
  ForwardState s;
  OnTheClient() : s(prepare(h)) {
    h.run(handle_captured_item(s, Motion{1915, 500, 1, 10, 0}));
    EXPECT_TRUE(s.active.has_value());
    place_cursor(kInside);
    h.take_log();
  }
  static ForwardState prepare(RoutingHarness& h) {
    h.add_client(kClient, "bravo");
    return h.make_state();
  }
  void place_cursor(core::Point at) {
    auto st = h.state_->try_write();
    (*st)->topology.cursor_x = at.x;
    (*st)->topology.cursor_y = at.y;
  }
  MoveAtOnce route(std::int32_t dx, std::int32_t dy) {
    const MoveAtOnce r = route_move_at_once(s, Motion{960, 540, 2, dx, dy}, h.clock_.now());
    h.settle();
    return r;
  }
};

TEST(MovesAtOnce, AMoveWithinTheClientsDisplayGoesOutAtOnce) {
  OnTheClient c;
  const MoveAtOnce r = c.route(5, -3);
  EXPECT_TRUE(r.routed);
  EXPECT_FALSE(r.back.has_value());
  EXPECT_THAT(c.h.take_log(), ElementsAre("to 7: MouseMove 5 -3"));
  EXPECT_EQ(c.h.cursor(), (core::Point{kInside.x + 5, kInside.y - 3}));
  EXPECT_EQ(c.s.moves, 1u);
  EXPECT_EQ(c.s.total_dx, 5);
  EXPECT_EQ(c.s.total_dy, -3);
  // Within the 50 ms of the entry's report the position waits for the timer.
  ASSERT_TRUE(c.s.pending_report.has_value());
  EXPECT_EQ(*c.s.pending_report, (InputPositionReport{"peer-bravo", kInside.x + 5, kInside.y - 3}));

  // After them, the report goes out at once.
  c.h.clock_.advance(50ms);
  EXPECT_TRUE(c.route(1, 0).routed);
  EXPECT_THAT(c.h.take_log(), ::testing::UnorderedElementsAre(
                                  "inputPosition peer-bravo " + std::to_string(kInside.x + 6) +
                                      " " + std::to_string(kInside.y - 3),
                                  "to 7: MouseMove 1 0"));
  EXPECT_FALSE(c.s.pending_report.has_value());
}

TEST(MovesAtOnce, WhatTheFullStepMustDecideIsLeftToItUntouched) {
  struct Case {
    const char* name;
    core::Point from;
    core::Point delta;
    std::function<void(OnTheClient&)> before;
    bool state_locked_elsewhere = false;
  };
  const auto nothing = [](OnTheClient&) {};
  const Case cases[] = {
      {"onto the linked left edge", {1921, 500}, {-1, 0}, nothing},
      {"across the linked left edge", {1925, 500}, {-40, 0}, nothing},
      {"against the unlinked right edge", {3839, 500}, {1, 0}, nothing},
      {"past the unlinked bottom edge", {2500, 1070}, {0, 30}, nothing},
      {"onto the unlinked top edge", {2500, 1}, {0, -1}, nothing},
      {"the client starts holding its pointer",
       kInside,
       {1, 0},
       [](OnTheClient& c) { c.h.held_flags_[kClient]->store(true); }},
      {"the client stops holding its pointer",
       kInside,
       {1, 0},
       [](OnTheClient& c) { c.s.relative = true; }},
      {"the shared state is written elsewhere", kInside, {1, 0}, nothing, true},
      {"crossing was switched off",
       kInside,
       {1, 0},
       [](OnTheClient& c) { (*c.h.state_->try_write())->input_enabled = false; }},
      {"the layout names another machine",
       kInside,
       {1, 0},
       [](OnTheClient& c) { (*c.h.state_->try_write())->topology.active_machine = kOther; }},
      {"the pointer is off the client's displays", {100, 100}, {1, 0}, nothing},
      {"local input is not withheld",
       kInside,
       {1, 0},
       [](OnTheClient& c) { c.s.consuming = false; }},
      {"moves at once are off", kInside, {1, 0}, [](OnTheClient& c) { c.s.moves_at_once = false; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    OnTheClient c;
    c.place_cursor(k.from);
    k.before(c);
    const core::MachineId machine = c.h.active_machine();
    std::optional<StateLock::WriteGuard> elsewhere =
        k.state_locked_elsewhere ? c.h.state_->try_write() : std::nullopt;
    const MoveAtOnce r = c.route(k.delta.x, k.delta.y);
    elsewhere.reset();
    EXPECT_FALSE(r.routed);
    EXPECT_FALSE(r.back.has_value());
    EXPECT_THAT(c.h.take_log(), IsEmpty());
    EXPECT_EQ(c.h.cursor(), k.from);
    EXPECT_EQ(c.h.active_machine(), machine);
    EXPECT_EQ(c.s.moves, 0u);
    EXPECT_FALSE(c.s.pending_report.has_value());
  }
}

TEST(MovesAtOnce, AMoveTheEndedLinkRefusesGivesItsReasonBack) {
  OnTheClient c;
  network::link_set_close_reason(c.h.links_.at(kClient), network::LinkEndReason::ConnectionClosed);
  c.h.settle();  // the link's writer closes its queue
  const MoveAtOnce r = c.route(1, 0);
  EXPECT_TRUE(r.routed);
  EXPECT_EQ(r.back, InputBackReason::ConnectionClosed);
  EXPECT_EQ(c.s.moves, 0u);
}

// One script of items, clock steps and changes from outside, run by the
// task with moves at once and without: every line the fakes, the client and
// the desktop program see, and where the layout's pointer is, must agree.
TEST(MovesAtOnce, TheTaskDoesTheSameWithAndWithoutThem) {
  using Step = std::function<void(RoutingHarness&)>;
  const auto move = [](std::int32_t dx, std::int32_t dy) -> Step {
    return [dx, dy](RoutingHarness& h) { h.move(960, 540, dx, dy); };
  };
  const auto wait = [](runtime::Clock::duration d) -> Step {
    return [d](RoutingHarness& h) { h.advance(d); };
  };
  const auto held = [](bool on) -> Step {
    return [on](RoutingHarness& h) { h.held_flags_[kClient]->store(on); };
  };
  const auto kept = [](bool on) -> Step {
    return [on](RoutingHarness& h) { h.kept_flags_[kClient]->store(on); };
  };
  const auto crossing = [](bool on) -> Step {
    return [on](RoutingHarness& h) {
      (*h.state_->try_write())->input_enabled = on;
      h.settle();
    };
  };
  const auto button = [](bool down) -> Step {
    return [down](RoutingHarness& h) {
      const auto b = core::MouseButton::left();
      h.feed(Withheld{down ? core::InputEvent{core::MouseButtonDown{b}}
                           : core::InputEvent{core::MouseButtonUp{b}}});
    };
  };
  const std::vector<Step> script = {
      [](RoutingHarness& h) { h.cross_right(); },
      move(5, -3),
      wait(10ms),
      move(1, 0),
      wait(10ms),
      move(1, 1),
      wait(49ms),
      wait(1ms),
      move(2000, 0),  // against the client's right edge, which has no link
      move(-1, 0),
      move(0, 0),
      move(0, -2000),
      move(3, 0),
      held(true),
      move(-500, 7),
      move(3, 3),
      held(false),
      move(1, 0),
      kept(true),
      move(-5000, 0),
      move(4, 0),
      kept(false),
      [](RoutingHarness& h) { h.key(kUsageA, true); },
      move(2, 0),
      [](RoutingHarness& h) { h.key(kUsageA, false); },
      button(true),
      move(-5000, 0),
      move(10, 0),
      button(false),
      [](RoutingHarness& h) { h.shortcut(true, true); },
      move(-5000, 0),
      move(7, 0),
      [](RoutingHarness& h) { h.shortcut(true, true); },
      wait(250ms),
      move(1, 0),
      wait(60ms),
      move(-1, 0),
      crossing(false),
      move(1, 0),
      crossing(true),
      [](RoutingHarness& h) { h.cross_right(); },
      move(50, 50),
      move(-5000, 0),
      [](RoutingHarness& h) { h.cross_right(); },
      move(3, 3),
      [](RoutingHarness& h) {
        network::link_set_close_reason(h.links_.at(kClient),
                                       network::LinkEndReason::ConnectionClosed);
      },
      move(1, 0),
      wait(50ms)};

  // What the fakes saw after each step, then the task's log lines.
  const auto play = [&](bool at_once) {
    std::vector<std::string> seen;
    velkaro::testing::LogCapture logs;
    RoutingHarness h;
    h.moves_at_once_ = at_once;
    h.add_client(kClient, "bravo");
    h.start();
    for (std::size_t i = 0; i < script.size(); ++i) {
      script[i](h);
      const core::Point at = h.cursor();
      seen.push_back("step " + std::to_string(i) + ": machine " +
                     std::to_string(h.active_machine()) + " at " + std::to_string(at.x) + " " +
                     std::to_string(at.y));
      for (auto& line : h.take_log()) seen.push_back(std::move(line));
    }
    seen.push_back(logs.text());
    return seen;
  };
  const auto at_once = play(true);
  const auto full_step = play(false);
  EXPECT_EQ(at_once, full_step);
  // The script does reach the client and come back.
  EXPECT_THAT(at_once, ::testing::Contains("to 7: MouseMove 5 -3"));
  EXPECT_THAT(at_once, ::testing::Contains("notice bravo disconnected | The pointer is back on "
                                           "this machine."));
}

}  // namespace
}  // namespace velkaro::daemon::service::forward::testing
