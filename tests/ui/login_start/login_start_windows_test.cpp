// The Run value of the current user through the registry API, and the
// Startup folder shortcut of earlier versions.

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "ui/login_start/login_start.hpp"

namespace velkaro::ui::login_start {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The data of the value "Velkaro", or nothing when there is none.
std::optional<std::wstring> run_value() {
  DWORD bytes = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Velkaro", RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring data(bytes / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Velkaro", RRF_RT_REG_SZ, nullptr, data.data(),
                     &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(bytes / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0') data.pop_back();
  return data;
}

class LoginStartWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    shortcut_ = appdata_.path() / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                "Startup" / "Velkaro Daemon.lnk";
    std::filesystem::create_directories(shortcut_.parent_path());
    ::_wputenv_s(L"APPDATA", appdata_.path().wstring().c_str());
    (void)clear_autostart();
  }
  void TearDown() override { (void)clear_autostart(); }

  testing::TempDir appdata_;
  std::filesystem::path shortcut_;
};

TEST_F(LoginStartWindows, EnableWritesTheQuotedPathAndDisableRemovesIt) {
  { std::ofstream(shortcut_) << "lnk"; }
  auto exe = current_executable();
  ASSERT_TRUE(exe) << exe.error().text();
  for (int i = 0; i < 2; ++i) {
    auto enabled = set_autostart();
    ASSERT_TRUE(enabled) << enabled.error().text();
    EXPECT_EQ(*enabled, "Velkaro will start in the tray at login");
  }
  EXPECT_EQ(run_value(), L"\"" + exe->wstring() + L"\" --background");
  EXPECT_TRUE(is_autostart_enabled());
  EXPECT_FALSE(std::filesystem::exists(shortcut_));

  { std::ofstream(shortcut_) << "lnk"; }
  auto disabled = clear_autostart();
  ASSERT_TRUE(disabled) << disabled.error().text();
  EXPECT_EQ(*disabled, "Auto-start disabled");
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(is_autostart_enabled());
  EXPECT_FALSE(std::filesystem::exists(shortcut_));
  // Nothing there: still disabled, nothing to report.
  auto again = clear_autostart();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, "Auto-start disabled");
}

TEST_F(LoginStartWindows, KeepsAPathWithBlanksAndCharactersBeyondOneCodePageWhole) {
  const std::filesystem::path exe = L"C:\\Program Files\\Velk\u00e4ro \u65e5\u672c\\velkaro-ui.exe";
  auto enabled = set_autostart_for(exe);
  ASSERT_TRUE(enabled) << enabled.error().text();
  EXPECT_EQ(run_value(), L"\"" + exe.wstring() + L"\" --background");
}

}  // namespace
}  // namespace velkaro::ui::login_start
