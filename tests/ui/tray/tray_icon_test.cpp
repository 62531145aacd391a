// The tray icon over the recording shell, against a scripted daemon on a
// multi-threaded runtime, with time driven by hand.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tray_fixture.hpp"

namespace velkaro::ui::tray {
namespace {

using testing::FakeDaemon;

std::string status_line(std::string_view members) {
  return std::string(R"({"kind":"response","type":"status","isRunning":true,"machineName":"N",)"
                     R"("listeningPort":null,"autoAcceptConnections":false,"inputEnabled":true,)"
                     R"("copyLimitMb":100,"connectedPeers":[],"pendingRequests":[],)"
                     R"("discoveredServers":[],"localMonitors":[],)") +
         std::string(members) + "}";
}

const std::string kIdleServer =
    status_line(R"("isServer":false,"isIdle":true,"resumableRole":"server")");
const std::string kServerAway =
    status_line(R"("isServer":true,"isIdle":false,"inputTransferred":true)");
const std::string kClientAwaiting =
    status_line(R"("isServer":false,"isIdle":false,"awaitingApproval":true,)"
                R"("connectedServer":{"id":"s1","name":"Desk","address":"10.0.0.2","port":24900})");

FakeDaemon::Script status_is(std::string line) {
  return [line](const FakeDaemon::Line& l) {
    if (l.text.find("\"getStatus\"") != std::string::npos) return FakeDaemon::Reply::send({line});
    return FakeDaemon::Reply::send({FakeDaemon::kOk});
  };
}

using TrayIcon = TrayFixture;

TEST_F(TrayIcon, WithoutADaemonOffersToChooseARole) {
  daemon_.stop_listening();
  refresh();
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · background service not running");
  EXPECT_EQ(drawn_, (std::vector<TrayGlyphState>{1}));
  EXPECT_EQ(tray_menu_text(shell_.tray_menu()),
            "show=Show window|-|choose=Choose role…|-|exit=Quit Velkaro");
  EXPECT_EQ(state_.tray_state.get(), (app::TrayState{false, app::TrayRole::kNone}));
}

TEST_F(TrayIcon, FollowsTheDaemonsStatus) {
  struct Case {
    std::string status;
    std::string tooltip;
    TrayGlyphState glyph;
    app::TrayState tray;
  };
  const std::vector<Case> cases = {
      {kIdleServer, "Velkaro · off", 1, {false, app::TrayRole::kServer}},
      {kServerAway, "Velkaro · pointer on another machine", 3, {true, app::TrayRole::kServer}},
      {kClientAwaiting, "Velkaro · waiting for Desk to accept", 2, {true, app::TrayRole::kClient}},
      {R"({"kind":"response","type":"error","message":"no"})", "Velkaro · off", 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    daemon_.set_script(status_is(c.status));
    refresh();
    EXPECT_EQ(shell_.tray_tooltip(), c.tooltip);
    EXPECT_EQ(memory_.glyph.load(), c.glyph);
    EXPECT_EQ(state_.tray_state.get(), c.tray);
  }
  EXPECT_EQ(drawn_, (std::vector<TrayGlyphState>{1, 3, 2, 1}));
}

TEST_F(TrayIcon, AnUnchangedStatusRedrawsNothingAndARefusalIsTriedAgain) {
  daemon_.set_script(status_is(kServerAway));
  refresh();
  refresh();
  EXPECT_EQ(drawn_, (std::vector<TrayGlyphState>{3}));

  // The icon is gone for one refresh: nothing is remembered from it.
  daemon_.set_script(status_is(kIdleServer));
  shell_.set_tray_icon_present(false);
  refresh();
  EXPECT_EQ(memory_.glyph.load(), 3);
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · pointer on another machine");
  shell_.set_tray_icon_present(true);
  refresh();
  EXPECT_EQ(drawn_, (std::vector<TrayGlyphState>{3, 1, 1}));
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · off");
  EXPECT_EQ(tray_menu_text(shell_.tray_menu()),
            "show=Show window|-|start=Start server|stop=Stop server (disabled)|"
            "restart=Restart server (disabled)|-|exit=Quit Velkaro");
}

TEST_F(TrayIcon, ACopyOverridesTheStatusUntilItEnds) {
  daemon_.set_script(status_is(kServerAway));
  emit_copy_progress(tray(), "a.bin", 512, 1024);
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · incoming copy, 50%");
  refresh();
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · incoming copy, 50%");
  EXPECT_EQ(state_.copy_status.get(), (app::CopyStatus{true, 50}));

  // The end puts the status back, through a refresh of its own.
  emit_copy_progress(tray(), "a.bin", 0, 0);
  EXPECT_EQ(state_.copy_status.get(), app::CopyStatus{});
  refresh();
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · pointer on another machine");
  const auto lines = shell_.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], R"(emit-main copy-progress {"name":"a.bin","received":512,"total":1024})");
  EXPECT_EQ(lines[1], R"(emit-main copy-progress {"name":"a.bin","received":0,"total":0})");
}

TEST_F(TrayIcon, ACopyWhoseDaemonDiedLeavesNoStaleTooltip) {
  emit_copy_progress(tray(), "a.bin", 37, 100);
  daemon_.stop_listening();
  refresh();
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · background service not running");
  EXPECT_FALSE(state_.copy_status.get().active);
}

TEST_F(TrayIcon, MenuAndClicksOnTheMainThread) {
  state_.tray_state.set({true, app::TrayRole::kServer});
  on_tray_menu_event(tray(), "show");
  EXPECT_TRUE(shell_.window_visible("main"));
  EXPECT_EQ(tray_menu_text(shell_.tray_menu()),
            "hide=Hide window|-|start=Start server (disabled)|stop=Stop server|"
            "restart=Restart server|-|exit=Quit Velkaro");
  on_tray_menu_event(tray(), "hide");
  EXPECT_FALSE(shell_.window_visible("main"));
  on_tray_menu_event(tray(), "nonsense");

  on_tray_icon_event(tray(), {TrayButton::kRight, TrayButtonAction::kRelease});
  on_tray_icon_event(tray(), {TrayButton::kLeft, TrayButtonAction::kDoubleClick});
  EXPECT_FALSE(shell_.window_visible("main"));
  on_tray_icon_event(tray(), {TrayButton::kLeft, TrayButtonAction::kRelease});
  EXPECT_TRUE(shell_.window_visible("main"));
}

TEST_F(TrayIcon, StartAnErrorShowsTheWindowAndRefreshes) {
  daemon_.set_script([](const FakeDaemon::Line& l) {
    if (l.text.find("\"resume\"") != std::string::npos) {
      return FakeDaemon::Reply::send({R"({"kind":"response","type":"error","message":"busy"})"});
    }
    return FakeDaemon::Reply::send({kIdleServer});
  });
  runtime_.block_on(tray_role_task(tray(), ipc::messages::request::Resume{}));
  EXPECT_TRUE(shell_.window_visible("main"));
  EXPECT_EQ(shell_.tray_tooltip(), "Velkaro · off");
  EXPECT_TRUE(starts_.empty());
}

TEST_F(TrayIcon, StartWithoutADaemonRunsTheStartCheckFirst) {
  daemon_.stop_listening();
  runtime_.block_on(tray_role_task(tray(), ipc::messages::request::Stop{}));
  EXPECT_EQ(starts_.size(), 1u);
  // Not reachable even then: no window and no refresh.
  EXPECT_FALSE(shell_.window_exists("main"));
  EXPECT_EQ(shell_.tray_tooltip(), "");
}

TEST_F(TrayIcon, RestartWaitsForTheOldDaemonToClose) {
  daemon_.set_script(status_is(kServerAway));
  // The old daemon takes 3 s to close its port after the shutdown.
  const auto shutdown_at = clock_.now();
  drive(tray_restart_task(tray(), state_.client_slot.holder()), std::chrono::milliseconds(100),
        [&] {
          if (!daemon_closed_ && clock_.now() - shutdown_at >= std::chrono::seconds(3)) {
            daemon_closed_ = true;
            daemon_.stop_listening();
          }
        });
  EXPECT_EQ(starts_, (std::vector<bool>{true}));
}

TEST_F(TrayIcon, RestartStartsNothingWhileTheOldDaemonStaysUp) {
  daemon_.set_script(status_is(kServerAway));
  drive(tray_restart_task(tray(), state_.client_slot.holder()), std::chrono::milliseconds(200));
  EXPECT_TRUE(starts_.empty());
}

TEST_F(TrayIcon, QuitCutsASilentShutdownAndEmptiesTheHolder) {
  // Connected first, so that the shutdown goes out on a live client.
  daemon_.set_script(status_is(kIdleServer));
  refresh();
  daemon_.set_script([](const FakeDaemon::Line&) { return FakeDaemon::Reply::silent(); });
  drive(quit_task(tray(), state_.client_slot.holder()));
  EXPECT_EQ(shell_.exit_code(), 0);
  EXPECT_EQ(kills_, 1);
  EXPECT_TRUE(holder_empty());
  EXPECT_NE(daemon_.lines().back().text.find("\"shutdown\""), std::string::npos);
}

TEST_F(TrayIcon, QuitLeavesABackgroundDaemonAlone) {
  state_.daemon_lifecycle.set(app::DaemonLifecycleMode::kRunInBackground);
  drive(quit_task(tray(), state_.client_slot.holder()));
  EXPECT_EQ(shell_.exit_code(), 0);
  EXPECT_EQ(kills_, 0);
  EXPECT_EQ(daemon_.accepted(), 0u);
}

}  // namespace
}  // namespace velkaro::ui::tray
