// What the tray shows for a status: glyph, tooltip, role and menu.

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/tray/tray_view.hpp"

namespace velkaro::ui::tray {
namespace {

using ipc::records::DaemonStatus;
using ipc::records::ResumableRole;

DaemonStatus client_of(std::string name, bool awaiting) {
  DaemonStatus s;
  s.is_running = true;
  s.connected_server = ipc::records::DiscoveredServer{"s1", std::move(name), "10.0.0.2", 24900};
  s.awaiting_approval = awaiting;
  return s;
}

TEST(TrayView, FollowsTheStatus) {
  DaemonStatus idle_server;
  idle_server.is_idle = true;
  idle_server.resumable_role = ResumableRole::kServer;
  DaemonStatus away_server;
  away_server.is_server = true;
  away_server.input_transferred = true;
  DaemonStatus server;
  server.is_server = true;
  DaemonStatus lost_client;
  DaemonStatus here_client = client_of("Desk", false);
  here_client.input_transferred = true;

  struct Case {
    const char* name;
    DaemonStatus status;
    std::string text;
    TrayGlyphState glyph;
    std::string menu;
  };
  const std::vector<Case> cases = {
      {"idle, server to resume", idle_server, "Velkaro · off", 1,
       "show=Show window|-|start=Start server|stop=Stop server (disabled)|"
       "restart=Restart server (disabled)|-|exit=Quit Velkaro"},
      {"server, input away", away_server, "Velkaro · pointer on another machine", 3,
       "show=Show window|-|start=Start server (disabled)|stop=Stop server|"
       "restart=Restart server|-|exit=Quit Velkaro"},
      {"server", server, "Velkaro · server", 2, ""},
      {"client awaiting", client_of("Desk", true), "Velkaro · waiting for Desk to accept", 2, ""},
      {"client attached", client_of("Desk", false), "Velkaro · client of Desk", 2, ""},
      {"client, input here", here_client, "Velkaro · pointer here", 3, ""},
      {"client without server", lost_client, "Velkaro · client, reconnecting", 1,
       "show=Show window|-|start=Connect (disabled)|stop=Disconnect|restart=Reconnect|-|"
       "exit=Quit Velkaro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = tray_view_of(c.status);
    EXPECT_EQ(view.text, c.text);
    EXPECT_EQ(view.glyph, c.glyph);
    if (!c.menu.empty()) {
      EXPECT_EQ(tray_menu_text(tray_menu_items(false, view.daemon_running, view.role)), c.menu);
    }
  }
}

TEST(TrayView, MenuKeysDifferForEveryMenu) {
  std::vector<std::uint8_t> keys;
  for (auto role : {app::TrayRole::kNone, app::TrayRole::kServer, app::TrayRole::kClient}) {
    for (bool running : {false, true}) {
      for (bool visible : {false, true}) keys.push_back(tray_menu_key(visible, running, role));
    }
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_LT(keys.back(), 255);
  EXPECT_EQ(tray_menu_text(tray_menu_items(true, false, app::TrayRole::kNone)),
            "hide=Hide window|-|choose=Choose role…|-|exit=Quit Velkaro");
}

TEST(TrayView, CopyPercentIsWholeAndNeverOverflows) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(copy_percent(512, 1024), 50u);
  EXPECT_EQ(copy_percent(std::uint64_t{1} << 63, kMax), 50u);
  EXPECT_EQ(copy_percent(kMax - 1, kMax), 99u);
  EXPECT_EQ(copy_percent(0, 0), std::nullopt);
  EXPECT_EQ(copy_percent(1024, 1024), std::nullopt);
  EXPECT_EQ(copy_tooltip_text(37), "Velkaro · incoming copy, 37%");
}

}  // namespace
}  // namespace velkaro::ui::tray
