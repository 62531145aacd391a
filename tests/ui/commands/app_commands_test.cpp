// The app commands: the settings file's accessors, the small actions, the
// update commands of this build, and log-in start in a temporary
// configuration folder.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "runtime/atomic_file.hpp"
#include "ui/login_start/desktop_entry.hpp"
#include "ui/login_start/login_start.hpp"

namespace velkaro::ui::commands {
namespace {

using AppCommands = CommandFixture;

TEST_F(AppCommands, AccessorsGiveTheDefaultsWithoutAFileAndFollowTheSetters) {
  EXPECT_EQ(reply("get_auto_install_updates"), R"({"ok":true})");
  EXPECT_EQ(reply("get_beta_updates"), R"({"ok":false})");
  EXPECT_EQ(reply("get_machine_names"), R"({"ok":{}})");
  EXPECT_EQ(reply("set_auto_install_updates", R"({"enabled":false})"), R"({"ok":null})");
  EXPECT_EQ(reply("get_auto_install_updates"), R"({"ok":false})");
  EXPECT_EQ(reply("set_machine_name", R"({"machineId":"m1","name":"  Desk  "})"), R"({"ok":null})");
  EXPECT_EQ(reply("get_machine_names"), R"({"ok":{"m1":"Desk"}})");
  EXPECT_EQ(reply("set_machine_name", R"({"machineId":"m1","name":"   "})"), R"({"ok":null})");
  EXPECT_EQ(reply("get_machine_names"), R"({"ok":{}})");
}

TEST_F(AppCommands, SmallActionsAnswerAtOnceAndSendNothing) {
  EXPECT_EQ(reply("get_platform"), R"({"ok":"linux"})");
  EXPECT_EQ(reply("get_copy_progress"), R"({"ok":null})");
  EXPECT_EQ(reply("clear_discovered_servers"), R"({"ok":null})");
  EXPECT_EQ(reply("open_finder_extension_settings"),
            R"({"error":"The Finder extension exists only on macOS"})");
  ASSERT_TRUE(shell_.create_window_from_entry("main"));
  EXPECT_EQ(reply("open_devtools"), R"({"ok":null})");
  EXPECT_TRUE(shell_.window("main")->devtools_open);
  shell_.close_window("main");
  EXPECT_EQ(reply("open_devtools"), R"({"error":"Main window not found"})");
  EXPECT_TRUE(requests().empty());
}

TEST_F(AppCommands, OpensTheNoticesFileFromTheResourceFolder) {
  testing::TempDir resources;
  { std::ofstream(resources.path() / "THIRD-PARTY-NOTICES.txt") << "notices"; }
  shell_.resources = resources.path();
  EXPECT_EQ(reply("open_license_text", R"({"text":"thirdParty"})"), R"({"ok":null})");
  EXPECT_EQ(shell_.lines().back(),
            "open " + (resources.path() / "THIRD-PARTY-NOTICES.txt").string());
  EXPECT_EQ(reply("open_license_text", R"({"text":"velkaro"})"),
            R"({"error":"\"LICENSE.txt\" is missing from this installation"})");
}

TEST_F(AppCommands, UpdateCommandsOfThisBuild) {
  auto status = call("get_update_status");
  ASSERT_TRUE(status && status->ok);
  EXPECT_EQ(status->json.rfind(R"({"currentVersion":"1.2.3",)", 0), 0u) << status->json;
  EXPECT_EQ(reply("open_download_page"), R"({"error":"No download page is known"})");
  for (std::string_view name : {"check_for_update", "install_update"}) {
    EXPECT_EQ(reply(name), R"({"error":"Updates are not part of this build"})") << name;
  }
  EXPECT_EQ(reply("set_beta_updates", R"({"enabled":true})"),
            R"({"error":"Updates are not part of this build"})");
  EXPECT_EQ(reply("get_beta_updates"), R"({"ok":false})");
}

TEST(DesktopEntry, QuotesThePathForTheExecLine) {
  struct Case {
    std::string_view path;
    std::string_view exec;
  };
  const Case cases[] = {
      {"/usr/bin/velkaro-ui", R"("/usr/bin/velkaro-ui")"},
      {"/opt/My Apps/velkaro-ui", R"("/opt/My Apps/velkaro-ui")"},
      // Quoting escapes first, then the file's own backslash escape.
      {"/opt/$HOME/a`b`/c\"d", R"("/opt/\\$HOME/a\\`b\\`/c\\"d")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/100%/%f", R"("/opt/100%%/%%f")"},
      {"/opt/line\nbreak\ttab", R"("/opt/line\nbreak\ttab")"},
  };
  for (const auto& c : cases) EXPECT_EQ(login_start::exec_argument(c.path), c.exec) << c.path;
}

using LoginStart = CommandFixture;

TEST_F(LoginStart, EnableWritesTheAutostartFileAndDisableRemovesIt) {
  const auto file = home_.path() / "autostart" / "velkaro.desktop";
  EXPECT_EQ(reply("is_autostart_enabled"), R"({"ok":false})");
  EXPECT_EQ(reply("disable_autostart"), R"({"ok":"Auto-start disabled"})");  // no entry
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reply("enable_autostart"), R"({"ok":"Velkaro will start in the tray at login"})");
  }
  EXPECT_EQ(reply("is_autostart_enabled"), R"({"ok":true})");
  auto text = runtime::read_file(file);
  ASSERT_TRUE(text);
  auto exe = login_start::current_executable();
  ASSERT_TRUE(exe);
  EXPECT_NE(text->find("\nExec=\"" + exe->string() + "\" --background\n"), std::string::npos)
      << *text;
  EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_EQ(reply("disable_autostart"), R"({"ok":"Auto-start disabled"})");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(reply("is_autostart_enabled"), R"({"ok":false})");
}

TEST_F(LoginStart, KeepsAPathWithABlankAndADollarWhole) {
  auto answer = login_start::set_autostart_for("/opt/My $Apps/velkaro-ui");
  ASSERT_TRUE(answer) << answer.error().text();
  auto text = runtime::read_file(home_.path() / "autostart" / "velkaro.desktop");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"(Exec="/opt/My \\$Apps/velkaro-ui" --background)"), std::string::npos)
      << *text;
}

TEST_F(LoginStart, ReportsAFolderItCannotWrite) {
  { std::ofstream(home_.path() / "autostart") << "x"; }
  auto answer = call("enable_autostart");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->json.rfind(R"("Failed to add the login item: )", 0), 0u) << answer->json;
}

}  // namespace
}  // namespace velkaro::ui::commands
