// The shortcuts, the crossing lock and every way input comes back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../network/log_capture.hpp"
#include "forward_fixture.hpp"

namespace velkaro::daemon::service::forward::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using velkaro::testing::LogCapture;

const std::string kBack = "The pointer is back on this machine.";

// Scan codes as the harness's key() makes them.
std::string key_up(std::uint16_t usage) {
  return "KeyUp " + std::to_string(usage + 100) + " " + std::to_string(usage);
}

TEST(InputBack, TheBackShortcutOnAClientReleasesEverythingThenSwitchesBack) {
  LogCapture logs;
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.key(kUsageA, true);
  h.feed(Withheld{core::MouseButtonDown{core::MouseButton::right()}});
  h.feed(Withheld{core::MouseButtonDown{core::MouseButton::left()}});
  h.take_log();
  h.shortcut(false, true);
  const auto log = h.take_log();
  // The modifiers went to the client before the key that completed the
  // shortcut, which itself never goes there.
  EXPECT_THAT(
      h.lines_with(log, "to 7"),
      ElementsAre("to 7: KeyDown 324 224", "to 7: KeyDown 326 226", "to 7: ButtonUp 1",
                  "to 7: ButtonUp 0", "to 7: " + key_up(kUsageA), "to 7: " + key_up(kLeftCtrl),
                  "to 7: " + key_up(kLeftAlt), "to 7: SwitchTo 0 0 0"));
  EXPECT_THAT(log, Contains("inputTransferChanged false"));
  EXPECT_THAT(log, Contains("inputPosition local 960 540"));
  EXPECT_THAT(h.lines_with(log, "notice"), IsEmpty());
  EXPECT_THAT(h.lines_with(log, "ring warn"), IsEmpty());
  EXPECT_TRUE(logs.has("Ctrl+Alt+Esc took the input back from bravo"));
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
  EXPECT_EQ(h.cursor(), (core::Point{960, 540}));
}

TEST(InputBack, TheBackShortcutHereDoesNothing) {
  for (const bool withheld : {false, true}) {
    SCOPED_TRACE(withheld ? "withheld" : "passed");
    LogCapture logs;
    RoutingHarness h;
    h.add_client(kClient, "bravo");
    h.start();
    h.shortcut(false, withheld);
    EXPECT_THAT(h.take_log(), IsEmpty());
    EXPECT_FALSE(logs.has("took the input back"));
  }
}

TEST(InputBack, TheKeepShortcutTwiceOnAClientLocksThenUnlocksIt) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  h.shortcut(true, true);
  h.move(960, 540, -3000, 0);  // locked: stays on bravo
  EXPECT_EQ(h.active_machine(), kClient);
  h.shortcut(true, true);
  const auto log = h.take_log();
  EXPECT_THAT(h.lines_with(log, "Notice"),
              ElementsAre("to 7: Notice Keyboard and mouse stay on bravo | Ctrl+Alt+Shift+Esc lets "
                          "them cross linked edges again, Ctrl+Alt+Esc brings them back.",
                          "to 7: Notice Keyboard and mouse cross linked edges again | "
                          "Ctrl+Alt+Shift+Esc keeps them on bravo."));
  EXPECT_THAT(h.lines_with(log, "notice"), IsEmpty());
  EXPECT_THAT(h.lines_with(log, "inputEnabledChanged"), IsEmpty());
  // Unlocked, the pointer crosses back.
  h.move(960, 540, -3000, 0);
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

TEST(InputBack, TheKeepShortcutTwiceHereSwitchesCrossingOffThenOn) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  // Here the capture lets the modifiers through and withholds only the key.
  h.shortcut(true, false);
  EXPECT_THAT(h.take_log(),
              ElementsAre("inputEnabledChanged false",
                          "notice Keyboard and mouse stay on this machine | Ctrl+Alt+Shift+Esc "
                          "lets them cross linked edges again."));
  EXPECT_FALSE((*h.state_->try_read())->input_enabled);
  EXPECT_FALSE((*h.snapshot_->try_read())->input_enabled);
  h.cross_right();
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"), IsEmpty());
  h.shortcut(true, false);
  EXPECT_THAT(h.take_log(), ElementsAre("inputEnabledChanged true",
                                        "notice Keyboard and mouse cross linked edges again | "
                                        "Ctrl+Alt+Shift+Esc keeps them on this machine."));
  EXPECT_TRUE((*h.snapshot_->try_read())->input_enabled);
}

TEST(InputBack, ASilentClientThatAnswersPingsLosesTheInputAfterTwoSeconds) {
  LogCapture logs;
  RoutingHarness h;
  h.add_client(kClient, "bravo", true);
  h.start();
  h.cross_right();
  // The interval's first tick is due: the first Ping goes at once.
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"),
              ElementsAre(::testing::StartsWith("to 7: SwitchTo"), "to 7: Ping"));
  for (int i = 0; i < 7; ++i) h.advance(250ms);
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"), SizeIs(7));
  EXPECT_EQ(h.active_machine(), kClient);
  h.advance(250ms);
  const auto log = h.take_log();
  EXPECT_THAT(log, Not(Contains("to 7: Ping")));
  EXPECT_THAT(log,
              Contains("ring warn Input Input is back from bravo: the client stopped answering"));
  EXPECT_THAT(log, Contains("notice bravo stopped answering | " + kBack));
  EXPECT_TRUE(logs.has("Input is back from bravo: the client stopped answering"));
  EXPECT_EQ(network::link_end_reason(h.links_.at(kClient)),
            network::LinkEndReason::ClientStoppedAnswering);
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

TEST(InputBack, AClientThatAnswersKeepsTheInput) {
  RoutingHarness h;
  auto& link = h.add_client(kClient, "bravo", true);
  h.start();
  h.cross_right();
  for (int i = 0; i < 20; ++i) {
    h.advance(250ms);
    network::mark_link_heard(link);
  }
  EXPECT_EQ(h.active_machine(), kClient);
}

TEST(InputBack, ALinkMadeActiveLongAfterATickIsPingedAtOnce) {
  RoutingHarness h;
  h.add_client(kClient, "bravo", true);
  h.start();
  h.cross_right();
  h.move(960, 540, -20, 0);  // back here
  h.take_log();
  h.advance(1s);
  h.cross_right();
  EXPECT_THAT(h.lines_with(h.take_log(), "to 7"),
              ElementsAre(::testing::StartsWith("to 7: SwitchTo 7"), "to 7: Ping"));
}

TEST(InputBack, ClientsThatDoNotAnswerPingsAreNeverPinged) {
  RoutingHarness h;
  h.add_client(kClient, "bravo", false);
  h.start();
  h.cross_right();
  h.take_log();
  h.advance(5s);
  EXPECT_THAT(h.take_log(), IsEmpty());
  EXPECT_EQ(h.active_machine(), kClient);
}

TEST(InputBack, TheEndOfTheLinkBringsTheInputBackWithItsNotice) {
  struct Case {
    network::LinkEndReason reason;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {network::LinkEndReason::ConnectionClosed, {"notice bravo disconnected | " + kBack}},
      {network::LinkEndReason::ClientTookNoData, {"notice bravo stopped answering | " + kBack}},
      {network::LinkEndReason::MachineConnectedAgain, {}},
      {network::LinkEndReason::ServerEndedConnection, {}},
  };
  for (const Case& c : cases) {
    const std::string text(network::link_end_text(c.reason));
    SCOPED_TRACE(text);
    LogCapture logs;
    RoutingHarness h;
    auto& link = h.add_client(kClient, "bravo");
    h.start();
    h.cross_right();
    h.take_log();
    network::link_set_close_reason(link, c.reason);
    h.settle();
    const auto log = h.take_log();
    EXPECT_THAT(h.lines_with(log, "notice"), ::testing::ElementsAreArray(c.notices));
    EXPECT_THAT(h.lines_with(log, "ring warn"), SizeIs(c.notices.size()));
    EXPECT_THAT(h.lines_with(log, "to 7"), IsEmpty());
    EXPECT_THAT(log, Contains("inputTransferChanged false"));
    EXPECT_TRUE(logs.has("Input is back from bravo: " + text));
    EXPECT_EQ(h.active_machine(), core::kLocalMachine);
  }
}

TEST(InputBack, AClientThatFallsBehindLosesTheInput) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  // The writer gets no turn while the moves are routed: its queue fills.
  h.log_->collect = {};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 400; ++i) h.items_.send(Motion{960, 540, 1, 1, 0});
    velkaro::testing::drain(h.io_);
  }
  h.log_->collect = [&h] { h.collect(); };
  h.settle();
  const auto log = h.take_log();
  EXPECT_THAT(log, Contains("notice bravo stopped answering | " + kBack));
  EXPECT_THAT(log, Contains("ring warn Input Input is back from bravo: the client fell behind with "
                            "its input"));
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

TEST(InputBack, TheEndOfCaptureBringsTheInputBackWithoutANotice) {
  LogCapture logs;
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  h.feed(Ended{});
  const auto log = h.take_log();
  EXPECT_THAT(h.lines_with(log, "to 7"), ElementsAre("to 7: SwitchTo 0 0 0"));
  EXPECT_THAT(h.lines_with(log, "notice"), IsEmpty());
  EXPECT_TRUE(logs.has("The system ended the capture; input is back from bravo"));
  // Already here: nothing more.
  h.feed(Ended{});
  EXPECT_THAT(h.take_log(), IsEmpty());
}

TEST(InputBack, SwitchingCrossingOffWhileRemoteBringsTheInputBackAtTheNextItem) {
  RoutingHarness h;
  h.add_client(kClient, "bravo");
  h.start();
  h.cross_right();
  h.take_log();
  (*h.state_->try_write())->input_enabled = false;
  h.settle();
  EXPECT_THAT(h.take_log(), IsEmpty());
  h.move(960, 540, 1, 0);
  const auto log = h.take_log();
  EXPECT_THAT(h.lines_with(log, "to 7"), ElementsAre("to 7: SwitchTo 0 0 0"));
  EXPECT_THAT(log, Contains("set_remote false"));
  EXPECT_THAT(h.lines_with(log, "notice"), IsEmpty());
  EXPECT_THAT(h.lines_with(log, "ring warn"), IsEmpty());
  EXPECT_EQ(h.active_machine(), core::kLocalMachine);
}

}  // namespace
}  // namespace velkaro::daemon::service::forward::testing
