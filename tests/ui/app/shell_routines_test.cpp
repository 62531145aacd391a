// The routines that reach the main window, notifications and the notices
// files through the shell, against the recording fake shell.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_shell.hpp"
#include "log_lines.hpp"
#include "temp_dir.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/notices.hpp"
#include "ui/app/notification.hpp"

namespace velkaro::ui::app {
namespace {

using velkaro::testing::FakeShell;
using velkaro::testing::LogLines;
using velkaro::testing::TempDir;

TEST(MainWindow, AHiddenWindowIsShownAndFocusedWithoutASecondOne) {
  FakeShell shell;
  show_main_window(shell);
  ASSERT_EQ(shell.windows_created(), 1);
  ASSERT_TRUE(shell.hide_window("main"));
  EXPECT_EQ(shell.focused(), "");

  show_main_window(shell);
  EXPECT_EQ(shell.windows_created(), 1);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_EQ(shell.focused(), "main");
}

TEST(MainWindow, AClosedWindowIsCreatedAnewFromTheFirstEntry) {
  FakeShell shell;
  shell.set_window_entries({{"main", "index.html"}, {"other", "x.html"}});
  show_main_window(shell);
  shell.close_window("main");
  ASSERT_FALSE(shell.window_exists("main"));

  show_main_window(shell);
  EXPECT_EQ(shell.windows_created(), 2);
  const auto w = shell.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->entry.page, "index.html");
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(shell.focused(), "main");
  EXPECT_FALSE(shell.window_exists("other"));
}

TEST(MainWindow, AFailedCreationIsLoggedAndTheNextCallTriesAgain) {
  LogLines logs;
  FakeShell shell;
  shell.failures.create_window = "the display is gone";
  show_main_window(shell);
  EXPECT_FALSE(shell.window_exists("main"));
  EXPECT_TRUE(logs.has("error Failed to open the window: the display is gone"));

  shell.failures.create_window.reset();
  show_main_window(shell);
  EXPECT_TRUE(shell.window_visible("main"));
}

TEST(MainWindow, ARefusedShowStillFocusesAndAnEmptyListDoesNothing) {
  FakeShell shell;
  shell.failures.show_window = "refused";
  show_main_window(shell);
  EXPECT_TRUE(shell.window_exists("main"));
  EXPECT_FALSE(shell.window_visible("main"));
  EXPECT_EQ(shell.focused(), "main");

  FakeShell empty;
  empty.set_window_entries({});
  show_main_window(empty);
  EXPECT_EQ(empty.windows_created(), 0);
}

TEST(MainWindow, DeveloperToolsNeedTheMainWindow) {
  FakeShell shell;
  auto opened = open_main_devtools(shell);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "Main window not found");
  show_main_window(shell);
  ASSERT_TRUE(open_main_devtools(shell));
  EXPECT_TRUE(shell.window("main")->devtools_open);
  shell.close_window("main");
  EXPECT_FALSE(open_main_devtools(shell));
}

TEST(Notification, IsShownOrItsFailureWarned) {
  LogLines logs;
  FakeShell shell;
  show_notification(shell, "Copy refused", "too large");
  shell.failures.notify = "no notification server";
  show_notification(shell, "Lost", "this one");
  EXPECT_EQ(shell.lines(), std::vector<std::string>{"notify Copy refused too large"});
  EXPECT_TRUE(logs.has("warning Failed to show a notification: no notification server"));
}

class Notices : public ::testing::Test {
 protected:
  void SetUp() override { shell_.resources = resources_.path(); }
  void put(const std::string& name) { std::ofstream(resources_.path() / name) << "text"; }
  TempDir resources_;
  FakeShell shell_;
};

TEST_F(Notices, OpensTheChosenFileAsOnePath) {
  put("LICENSE.txt");
  put("THIRD-PARTY-NOTICES.txt");
  ASSERT_TRUE(notices_file_path(shell_, LicenseText::kVelkaro));
  ASSERT_TRUE(notices_file_path(shell_, LicenseText::kThirdParty));
  EXPECT_EQ(shell_.lines(),
            (std::vector<std::string>{
                "open " + (resources_.path() / "LICENSE.txt").string(),
                "open " + (resources_.path() / "THIRD-PARTY-NOTICES.txt").string()}));
}

TEST_F(Notices, EachFailureNamesTheFile) {
  struct Case {
    std::string name;
    std::function<void(FakeShell&)> arrange;
    std::string error;
  } cases[] = {
      {"Missing", [](FakeShell&) {}, "\"LICENSE.txt\" is missing from this installation"},
      {"NoResourceFolder", [](FakeShell& s) { s.failures.resource_dir = "no executable path"; },
       "Could not locate LICENSE.txt: no executable path"},
      {"OpenerFails",
       [this](FakeShell& s) {
         put("LICENSE.txt");
         s.failures.open = "no application for text files";
       },
       "Could not open LICENSE.txt: no application for text files"},
  };
  for (const auto& c : cases) {
    FakeShell shell;
    shell.resources = resources_.path();
    c.arrange(shell);
    auto opened = notices_file_path(shell, LicenseText::kVelkaro);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().text(), c.error) << c.name;
    EXPECT_TRUE(shell.lines().empty()) << c.name;
  }
}

}  // namespace
}  // namespace velkaro::ui::app
