// The shared start-up: set-up over the recording shell, the switch, the
// rule that keeps the program in the tray, and the first start check.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tray_fixture.hpp"
#include "ui/start_up.hpp"

namespace velkaro::ui {
namespace {

using tray::TrayFixture;

TEST(StartUp, TheBackgroundSwitchMatchesExactly) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(has_background_switch(Args{"velkaro-ui", "--background"}));
  EXPECT_TRUE(has_background_switch(Args{"--background"}));
  for (const Args& args : {Args{"velkaro-ui"}, Args{"velkaro-ui", "--Background"},
                           Args{"velkaro-ui", "--background=1"}, Args{"velkaro-ui", "-background"},
                           Args{"velkaro-ui", "--background "}}) {
    EXPECT_FALSE(has_background_switch(args)) << args.back();
  }
}

TEST(StartUp, OnlyTheEndOfTheLastWindowIsHeldBack) {
  using Kind = RunEvent::Kind;
  EXPECT_TRUE(keep_running_in_tray({Kind::kExitRequested, std::nullopt}, false));
  EXPECT_FALSE(keep_running_in_tray({Kind::kExitRequested, std::nullopt}, true));
  EXPECT_FALSE(keep_running_in_tray({Kind::kExitRequested, 0}, false));
  EXPECT_FALSE(keep_running_in_tray({Kind::kExitRequested, 3}, false));
  EXPECT_FALSE(keep_running_in_tray({Kind::kOther, std::nullopt}, false));
}

using SetUpApp = TrayFixture;

TEST_F(SetUpApp, InTheBackgroundTheMenuOffersTheWindow) {
  daemon_.stop_listening();
  StartUp start{tray(), {"velkaro-ui", "--background"}, {}, {}, {}};
  ASSERT_TRUE(setup_app(start));
  EXPECT_FALSE(shell_.window_exists("main"));
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · starting…");
  EXPECT_EQ(tray::tray_menu_text(shell_.tray_menu()),
            "show=Show window|-|choose=Choose role…|-|exit=Quit Velkaro");
  tray::on_tray_menu_event(tray(), "show");
  EXPECT_TRUE(shell_.window_visible("main"));
  EXPECT_EQ(tray::tray_menu_text(shell_.tray_menu()),
            "hide=Hide window|-|choose=Choose role…|-|exit=Quit Velkaro");
  // Closed with its button: destroyed, and the menu offers it again.
  shell_.close_window("main");
  on_main_window_event(tray(), "main", WindowEvent::kDestroyed);
  EXPECT_EQ(tray::tray_menu_text(shell_.tray_menu()),
            "show=Show window|-|choose=Choose role…|-|exit=Quit Velkaro");
  on_second_instance(tray(), std::vector<std::string>{"velkaro-ui", "--background"}, "/");
  EXPECT_TRUE(shell_.window_visible("main"));
}

TEST_F(SetUpApp, ShowsTheWindowAndFailsWithoutAnIcon) {
  std::vector<std::string> steps;
  StartUp start{tray(),
                {"velkaro-ui", "--Background"},
                [&] { steps.push_back("updates"); },
                [&]() -> Result<void> {
                  steps.push_back("ctrl-c");
                  return fail("no console");
                },
                [&] { steps.push_back("pump"); }};
  ASSERT_TRUE(setup_app(start));
  EXPECT_TRUE(shell_.window_visible("main"));
  EXPECT_EQ(steps, (std::vector<std::string>{"updates", "ctrl-c", "pump"}));

  testing::FakeShell no_tray;
  no_tray.set_tray_icon_present(false);
  tray::TrayMemory memory;
  StartUp without{{state_, no_tray, memory, runtime_.executor(), {}, {}, start.tray.render_glyph},
                  {"velkaro-ui"},
                  {},
                  {},
                  {}};
  auto failed = setup_app(without);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Failed to create the tray icon");
  EXPECT_FALSE(no_tray.window_exists("main"));
}

TEST_F(SetUpApp, TheFirstStartCheckSetsTheTooltip) {
  drive(startup_daemon_task(tray()));
  EXPECT_EQ(starts_.size(), 1u);
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · off");
  start_failure_ = "The background service did not start in time";
  drive(startup_daemon_task(tray()));
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · background service not running");
}

TEST_F(SetUpApp, CtrlCKillsTheChildOnlyWhenItEndsWithTheProgram) {
  ctrl_c_cleanup(tray());
  EXPECT_EQ(kills_, 1);
  state_.daemon_lifecycle.set(app::DaemonLifecycleMode::kRunInBackground);
  ctrl_c_cleanup(tray());
  EXPECT_EQ(kills_, 1);
}

}  // namespace
}  // namespace velkaro::ui
