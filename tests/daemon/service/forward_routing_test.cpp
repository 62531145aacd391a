// Routing captured input between this machine and its clients.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../network/log_capture.hpp"
#include "forward_fixture.hpp"

namespace velkaro::daemon::service::forward::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using velkaro::testing::LogCapture;

std::string point_text(core::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

TEST(Routing, CrossingIntoAClientSwitchesItThenReportsThenParksThenWithholds) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  const core::Point at = h.cursor();
  ASSERT_EQ(h.active_machine(), kClient);
  EXPECT_THAT(h.take_log(), ElementsAre("to 7: SwitchTo 7 " + point_text({at.x - 1920, at.y}),
                                        "inputPosition peer-bravo " + point_text(at),
                                        "inputTransferChanged true", "ActiveMachineChanged 0 7",
                                        "injector set_cursor_position 960 540", "set_remote true"));

  // The next move goes to the client as it came; the topology follows it.
  h.move(960, 540, 5, -3);
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"), ElementsAre("to 7: MouseMove 5 -3"));
  EXPECT_EQ(h.cursor(), (core::Point{at.x + 5, at.y - 3}));
}

TEST(Routing, CrossingBackPlacesTheCursorWhereItCrossedAndGivesTheInputBack) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  h.move(960, 540, -20, 0);
  const core::Point at = h.cursor();
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
  EXPECT_THAT(h.take_log(),
              ElementsAre("to 7: SwitchTo 0 0 0", "inputPosition local " + point_text(at),
                          "inputTransferChanged false", "ActiveMachineChanged 7 0",
                          "injector set_cursor_position " + point_text(at), "set_remote false"));
}

TEST(Routing, CapturePlacingThePointerItselfIsAskedToWarpInsteadOfTheInjector) {
  RoutingHarness h;
  h.capture_->positions = true;
  h.add_client(kClient, "bravo");
  h.start(false);
  h.cross_right();
  EXPECT_THAT(h.lines_with(h.take_log(), "warp_cursor"), ElementsAre("warp_cursor 960 540"));
}

TEST(Routing, MovingFromOneClientToAnotherReleasesTheFirstAndEntersTheSecond) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.add_client(kOther, "charlie");
  h.start();
  // Into the display below this one, through its bottom edge.
  h.move(500, 1075, 0, 10);
  ASSERT_EQ(h.active_machine(), kOther);
  h.feed(Withheld{core::KeyDown{30, kUsageA}});
  h.take_log();
  // Straight up into this machine's display, then right onto bravo's.
  h.move(960, 540, 0, -20);
  h.move(1915, 500, 10, 0);
  const auto log = h.take_log();
  EXPECT_THAT(h.lines_with(log, "to 9"), ElementsAre("to 9: KeyUp 30 4", "to 9: SwitchTo 0 0 0"));
  EXPECT_THAT(h.lines_with(log, "to 7"), SizeIs(1));
  EXPECT_EQ(h.active_machine(), kClient);
}

TEST(Routing, CrossingWithoutAnOpenConnectionKeepsTheInputHere) {
  for (const bool registered : {false, true}) {
    SCOPED_TRACE(registered ? "the client's link has ended" : "no such client");
    LogCapture logs;
    RoutingHarness h;
    if (registered)
      network::link_set_close_reason(h.add_client(kClient, "bravo"),
                                     network::LinkEndReason::ConnectionClosed);
    h.start();
    h.move(1000, 500, 0, 0);  // puts the topology cursor on the local pointer
    h.take_log();
    h.cross_right();
    EXPECT_THAT(h.take_log(), IsEmpty());
    EXPECT_EQ(h.active_machine(), core::kLocalMachine);
    EXPECT_EQ(h.cursor(), (core::Point{1915, 500}));
    EXPECT_TRUE(logs.has("No open connection to machine 7; input stays"));
  }
}

TEST(Routing, ConfinementKeepsThePointerOnItsMachine) {
  struct Case {
    const char* name;
    std::function<void(RoutingHarness&)> before;
  };
  const Case cases[] = {
      {"a button held here",
       [](RoutingHarness& h) { h.feed(Passed{core::MouseButtonDown{core::MouseButton::left()}}); }},
      {"an application here holds the pointer", [](RoutingHarness& h) { h.capture_->held = true; }},
      {"the foreground application keeps the pointer",
       [](RoutingHarness& h) {
         (*h.state_->try_write())->settings.keep_pointer_apps = {{"game.exe", "Game"}};
         h.windows_.windows[1] = {"game.exe", "Game"};
         h.windows_.foreground = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingHarness h;
    h.add_client(kClient, "bravo");
    h.start();
    c.before(h);
    h.take_log();
    h.cross_right();
    EXPECT_EQ(h.active_machine(), core::kLocalMachine);
    EXPECT_THAT(h.lines_with(h.take_log(), "to 7"), IsEmpty());
    EXPECT_EQ(h.cursor(), (core::Point{1919, 500}));
  }
}

TEST(Routing, TheForegroundApplicationIsLookedUpAtMostEvery250Ms) {
  RoutingHarness h;
  (*h.state_->try_write())->settings.keep_pointer_apps = {{"game.exe", "Game"}};
  h.start();
  h.move(100, 100, 1, 0);
  h.advance(100ms);
  h.move(101, 100, 1, 0);
  EXPECT_EQ(h.windows_.lookups, 1);
  h.advance(150ms);
  h.move(102, 100, 1, 0);
  EXPECT_EQ(h.windows_.lookups, 2);
}

TEST(Routing, AButtonHeldOnTheClientKeepsThePointerThere) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.feed(Withheld{core::MouseButtonDown{core::MouseButton::left()}});
  h.take_log();
  h.move(960, 540, -50, 0);
  EXPECT_EQ(h.active_machine(), kClient);
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"), ElementsAre("to 7: MouseMove -50 0"));
  // Released, the same move crosses back.
  h.feed(Withheld{core::MouseButtonUp{core::MouseButton::left()}});
  h.move(960, 540, -50, 0);
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

TEST(Routing, APointerHeldOnTheClientMovesRawUntilItIsReleased) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  const core::Point entered = h.cursor();
  h.take_log();
  h.held_flags_[kClient]->store(true);
  h.move(960, 540, -500, 7);
  EXPECT_THAT(h.take_log(), ElementsAre("set_relative true", "to 7: MouseMove -500 7"));
  EXPECT_EQ(h.cursor(), entered);
  EXPECT_EQ(h.active_machine(), kClient);

  h.held_flags_[kClient]->store(false);
  h.move(960, 540, 1, 0);
  EXPECT_THAT(h.take_log(), ElementsAre("set_relative false", "to 7: MouseMove 1 0"));
  EXPECT_EQ(h.cursor(), (core::Point{entered.x + 1, entered.y}));
}

TEST(Routing, EnteringAClientAgainClearsItsPointerFlags) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.held_flags_[kClient]->store(true);
  h.kept_flags_[kClient]->store(true);
  h.cross_right();
  EXPECT_FALSE(h.held_flags_[kClient]->load());
  EXPECT_FALSE(h.kept_flags_[kClient]->load());
}

TEST(Routing, ThePositionIsReportedAtOnceThenAtMostEvery50Ms) {
  RoutingHarness h;
  h.start();
  h.move(100, 100, 1, 0);
  h.advance(10ms);
  h.move(101, 100, 1, 0);
  h.advance(10ms);
  h.move(102, 100, 1, 0);
  EXPECT_THAT(h.lines_with(h.take_log(), "inputPosition"),
              ElementsAre("inputPosition local 101 100"));
  h.advance(49ms);
  EXPECT_THAT(h.take_log(), IsEmpty());
  h.advance(1ms);
  EXPECT_THAT(h.take_log(), ElementsAre("inputPosition local 103 100"));
  h.advance(1s);
  EXPECT_THAT(h.take_log(), IsEmpty());
}

TEST(Routing, FallingBehindTheCaptureIsOneWarningAndNothingElse) {
  LogCapture logs;
  RoutingHarness h;
  h.start();
  for (int i = 0; i < 1003; ++i) h.items_.send(Motion{100, 100, 1, 0, 0});
  h.settle();
  EXPECT_TRUE(logs.has("Input forwarding fell behind and dropped 3 events"));
  const std::string text = logs.text();
  EXPECT_EQ(text.find("fell behind"), text.rfind("fell behind"));
  EXPECT_THAT(h.take_log(), ElementsAre("inputPosition local 100 100"));
}

TEST(Routing, KeysAreSentToTheClientAndNeverLogged) {
  LogCapture logs;
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  h.feed(Withheld{core::KeyDown{30, kUsageA}});
  h.feed(Withheld{core::KeyUp{30, kUsageA}});
  EXPECT_THAT(h.take_log(), ElementsAre("to 7: KeyDown 30 4", "to 7: KeyUp 30 4"));
  EXPECT_EQ(logs.text().find("KeyDown"), std::string::npos);
}

TEST(Routing, WithheldInputWithoutAClientIsDropped) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.feed(Withheld{core::KeyDown{30, kUsageA}});
  h.feed(Passed{core::KeyDown{30, kUsageA}});
  EXPECT_THAT(h.take_log(), IsEmpty());
}

TEST(Routing, PortalSegmentsAndShortcutsReachTheCapture) {
  RoutingHarness h;
  h.start();
  EXPECT_THAT(h.start_log_, ElementsAre("set_hook_shortcut 41+7"));
  {
    auto st = h.state_->try_write();
    (*st)->portal_segments.send({core::PortalSegment{}});
    (*st)->shortcuts.send(settings::Shortcuts{core::Shortcut{69, 1}, core::Shortcut{70, 1}});
  }
  h.settle();
  EXPECT_THAT(h.take_log(), ElementsAre("set_portal_segments 1", "set_hook_shortcut 70+1"));
}

TEST(Routing, ShutdownWhileRemoteStopsCaptureAndSendsTheClientNothing) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  h.stop_.send(true);
  h.settle();
  EXPECT_TRUE(h.ended_);
  EXPECT_FALSE(h.failed_);
  EXPECT_THAT(h.take_log(), ElementsAre("set_remote false", "capture stop"));
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

TEST(Routing, TheCaptureChannelClosingEndsTheTaskLikeShutdown) {
  RoutingHarness h;
  h.start();
  h.items_.reset();
  h.settle();
  EXPECT_TRUE(h.ended_);
  EXPECT_THAT(h.take_log(), ElementsAre("set_remote false", "capture stop"));
}

TEST(Routing, CapturedItemsBecomeMessagesOnlyWhenTheyAreMeantForAClient) {
  using core::protocol::decode_message;
  const auto key = captured_event_message(Withheld{core::KeyDown{30, kUsageA}});
  ASSERT_TRUE(key);
  EXPECT_EQ(describe_message(*decode_message(*key)), "KeyDown 30 4");
  const auto motion = captured_event_message(Motion{1, 2, 777, -4, 9});
  ASSERT_TRUE(motion);
  EXPECT_EQ(*decode_message(*motion), core::protocol::Message(core::MouseMoveEvent{-4, 9, 777}));
  const auto passed = captured_event_message(Passed{core::KeyDown{30, kUsageA}});
  ASSERT_FALSE(passed);
  EXPECT_EQ(passed.error().text(), "An event this machine received is not sent");
  const auto ended = captured_event_message(Ended{});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text(), "A released capture is not sent");
}

TEST(Routing, ScreenAndLayoutMeetThroughTheReferencePoint) {
  DaemonState st = routing_state();
  // This machine's display sits at (-1920, 0) in the layout; the desktop's
  // origin is (100, 50).
  for (auto& [id, m] : st.topology.monitors)
    if (m.machine_id == core::kLocalMachine) m.x = -1920;
  st.reference_point = ReferencePoint{100, 50, 1060, 590};
  EXPECT_EQ(screen_to_layout(st, 100, 50), (core::Point{-1920, 0}));
  EXPECT_EQ(layout_to_screen(st, -1920, 0), (core::Point{100, 50}));
  // Far values saturate instead of overflowing.
  EXPECT_EQ(screen_to_layout(st, std::numeric_limits<std::int32_t>::min(), 0).x,
            std::numeric_limits<std::int32_t>::min());
  st.reference_point.reset();
  EXPECT_EQ(screen_to_layout(st, 5, 6), (core::Point{5, 6}));
}

}  // namespace
}  // namespace velkaro::daemon::service::forward::testing
