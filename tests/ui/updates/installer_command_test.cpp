// What is started for an installer, and the texts of a download's status.

#include "ui/updates/installer_command.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "runtime/utf16.hpp"
#endif

#include "ui/updates/http_status_text.hpp"
#include "ui/updates/update_check.hpp"
#include "ui/updates/update_install.hpp"

namespace velkaro::ui::updates {
namespace {

TEST(InstallerCommand, QuotesEachArgumentSoThatItIsReadBackUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"C:\\Temp\\velkaro-installer.exe", "/passive"}, "C:\\Temp\\velkaro-installer.exe /passive"},
      {{"C:\\Users\\A B\\x.exe", ""}, "\"C:\\Users\\A B\\x.exe\" \"\""},
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {{"p", "a\\\\b c\\"}, "p \"a\\\\b c\\\\\""},
      {{"p", "back\\\"slash"}, "p \"back\\\\\\\"slash\""},
      {{"p", "& calc.exe", "|x"}, "p \"& calc.exe\" |x"},
      {{"p", "tab\there"}, "p \"tab\there\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_command_line(c.args), c.line);
#ifdef _WIN32
    // The system's own reader gives the same vector back.
    int count = 0;
    const std::wstring wide = runtime::to_wide(c.line);
    LPWSTR* read = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(read, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(runtime::from_wide(read[i]));
    LocalFree(read);
    EXPECT_EQ(back, c.args) << c.line;
#endif
  }
}

TEST(InstallerCommand, PackagesGoThroughMsiexecAndTheProgramsArgumentsFollow) {
  const std::string msi_bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12);
  EXPECT_EQ(installer_kind(msi_bytes), InstallerKind::kWindowsInstaller);
  EXPECT_EQ(installer_kind(msi_bytes.substr(0, 7)), InstallerKind::kExecutable);
  EXPECT_EQ(installer_kind("MZ\x90"), InstallerKind::kExecutable);

  const auto package = installer_command(InstallerKind::kWindowsInstaller, "D/x.msi",
                                         InstallMode::kPassive, {"--background"}, true, "S");
  EXPECT_EQ(package.program, std::filesystem::path("S") / "msiexec.exe");
  EXPECT_EQ(package.arguments,
            (std::vector<std::string>{package.program.string(), "/i", "D/x.msi", "/passive",
                                      "LAUNCHAPPARGS=--background"}));
  const auto program =
      installer_command(InstallerKind::kExecutable, "D/x", InstallMode::kPassive, {}, false);
  EXPECT_EQ(program.program, std::filesystem::path("D/x"));
  EXPECT_EQ(program.arguments, (std::vector<std::string>{"D/x", "--passive"}));
  const auto quiet =
      installer_command(InstallerKind::kExecutable, "D/x", InstallMode::kQuiet, {"-v", "--"}, true);
  EXPECT_EQ(quiet.arguments, (std::vector<std::string>{"D/x", "/quiet", "--", "-v", "--"}));
}

TEST(InstallerCommand, ReadsTheUpdaterSettingsWithTheSafeDefaults) {
  const auto settings = updater_plugin_settings("key");
  EXPECT_TRUE(require_signed_version(settings));
  EXPECT_EQ(install_mode(settings), InstallMode::kPassive);
  EXPECT_TRUE(require_signed_version(ipc::json::Value()));
  EXPECT_EQ(install_mode(ipc::json::Value()), InstallMode::kPassive);
}

TEST(HttpStatusText, GivesTheReasonPhraseOrSaysThereIsNone) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(301), "301 Moved Permanently");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_status_text(0), "0 <unknown status code>");
}

}  // namespace
}  // namespace velkaro::ui::updates
