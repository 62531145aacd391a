// The Windows shell in process: its loop runs posted work in order and ends
// with the code asked for, from any thread; it has no window to show; and
// its tray icon counts as made where, as under Wine here, no notification
// area takes it.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ui/shell/windows/win_shell.hpp"
#include "ui/tray/tray_glyph.hpp"

namespace velkaro::ui::shell::windows {
namespace {

std::unique_ptr<WinShell> make_shell() {
  auto made = WinShell::create(WinShellOptions{.window_labels = {"main", "copy-progress"}});
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().text());
  return made ? std::move(*made) : nullptr;
}

TEST(WinShellTest, RunsPostedWorkInOrderAndEndsWithTheCodeAskedFor) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(shell->run_on_main_thread([&ran, i] { ran.push_back(i); }));
  // Posted from another thread, the exit comes after what was queued.
  std::thread other([&] {
    ASSERT_TRUE(shell->run_on_main_thread([&] {
      ran.push_back(3);
      std::thread([&] { shell->exit_program(7); }).join();
    }));
  });
  other.join();
  EXPECT_EQ(shell->run(), 7);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  // Once the loop has ended nothing more is taken.
  EXPECT_FALSE(shell->run_on_main_thread([] {}));
}

TEST(WinShellTest, HasNoWindowToShowAndDropsPageEventsUnsent) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->first_window_label(), "main");
  auto created = shell->create_window_from_entry("main");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().text(), kNoWebViewText);
  EXPECT_FALSE(shell->window_exists("main"));
  EXPECT_FALSE(shell->window_visible("main"));
  EXPECT_FALSE(shell->show_window("main").has_value());
  EXPECT_TRUE(shell->emit_to_pages("daemon-status", "{}").has_value());
  EXPECT_TRUE(shell->emit_to_main("copy-progress", "{}").has_value());
}

TEST(WinShellTest, TheTrayIconCountsAsMadeWithoutANotificationArea) {
  auto shell = make_shell();
  ASSERT_TRUE(shell);
  auto grey = tray::render_tray_glyph(1, small_icon_side());
  auto badge = tray::render_tray_glyph(3, small_icon_side());
  ASSERT_TRUE(grey && badge);
  // Before the icon exists every tray call fails.
  EXPECT_FALSE(shell->set_tray_picture(*grey).has_value());
  EXPECT_FALSE(shell->set_tray_tooltip("Velkaro · off").has_value());

  ASSERT_TRUE(shell->create_tray_icon(*grey, "Velkaro · starting…", {}).has_value());
  EXPECT_FALSE(shell->tray_icon_shown());
  // Picture, tooltip and menu are kept for the area's next start.
  EXPECT_TRUE(shell->set_tray_picture(*badge).has_value());
  EXPECT_TRUE(shell->set_tray_tooltip(std::string(300, 'x')).has_value());
  const TrayMenu menu{{"show", "Show window & more", true, false},
                      {"", "", true, true},
                      {"exit", "Quit Velkaro", false, false}};
  EXPECT_TRUE(shell->set_tray_menu(menu).has_value());
  // A picture that cannot be an icon is refused, so the tray tries again.
  EXPECT_FALSE(shell->set_tray_picture(TrayPicture{16, {1, 2, 3}}).has_value());
  // A balloon needs the icon in the area; on the main thread it says so.
  auto balloon = shell->notify("Desk", "A file arrived");
  ASSERT_FALSE(balloon.has_value());
  EXPECT_EQ(balloon.error().text(), "The notification area does not hold the tray icon");
  EXPECT_FALSE(shell->create_tray_icon(*grey, "again", {}).has_value());
}

}  // namespace
}  // namespace velkaro::ui::shell::windows
