// ui-harness's lines of the program's own state, run as a program with a
// fresh home folder, as a user of the desktop program's core would see them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "build_paths.hpp"
#include "command_run.hpp"
#include "settings_folder.hpp"
#include "temp_dir.hpp"

namespace velkaro::ui::app {
namespace {

using velkaro::testing::run_command;
using velkaro::testing::TempDir;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

class UiHarnessApp : public ::testing::Test {
 protected:
  // Runs the harness on `lines` with HOME the fresh folder and no
  // XDG_CONFIG_HOME, so the settings live in HOME/.config/velkaro.
  std::string run(const std::string& lines) {
    const auto harness = build_paths::binary_dir() + "/tools/ui-harness/ui-harness";
    const auto run =
        run_command("printf '%s' " + quoted(lines) +
                    " | env -u XDG_CONFIG_HOME HOME=" + quoted(home_.path().string()) + " " +
                    quoted(harness) + " --resources " + quoted(resources_.path().string()));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
  }
  std::filesystem::path settings_file() const {
    return home_.path() / ".config" / "velkaro" / "ui-settings.json";
  }

  TempDir home_;
  TempDir resources_;
};

TEST_F(UiHarnessApp, AFreshHomeHasTheDefaultsAndNothingConnected) {
  EXPECT_EQ(run("settings\nget-status\n"),
            "settings "
            R"({"daemonLifecycle":"shutdownWithApp","autoInstallUpdates":true,)"
            R"("betaUpdates":false,"machineNames":{},"updatePolicy":{"forceUpdateBelow":null,)"
            R"("withdrawBelow":null,"downloadUrl":null,"release":null,"signedAt":null}})"
            "\n"
            R"(status-summary {"isCapturing":false,"activeMachine":"local","connectedCount":0})"
            "\n");
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(UiHarnessApp, ChangesOverAFaultyFileKeepItAsBadAndWriteTheGoldenFile) {
  const std::string faulty = R"({"daemonLifecycle": "sometimes", "autoInstallUpdates": false})";
  std::filesystem::create_directories(settings_file().parent_path());
  std::ofstream(settings_file(), std::ios::binary) << faulty;
  EXPECT_EQ(run("settings-set beta true\nsettings-set name m1 \"  Desk  \"\n"
                "settings-set auto sometimes\nsettings-set colour blue\n"),
            "ok\nok\nerror expected true or false, not \"sometimes\"\n"
            "error unknown setting \"colour\"\n");
  EXPECT_EQ(testing::SettingsFolder::read(settings_file()), R"({
  "daemonLifecycle": "shutdownWithApp",
  "autoInstallUpdates": true,
  "betaUpdates": true,
  "machineNames": {
    "m1": "Desk"
  },
  "updatePolicy": {
    "forceUpdateBelow": null,
    "withdrawBelow": null,
    "downloadUrl": null,
    "release": null,
    "signedAt": null
  }
})");
  EXPECT_EQ(testing::SettingsFolder::read(settings_file().string() + ".bad"), faulty);
}

TEST_F(UiHarnessApp, NoticesOpenTheFileOfTheResourceFolderOrNameTheMissingOne) {
  EXPECT_EQ(run("notices velkaro\nnotices licence\n"),
            "error \"LICENSE.txt\" is missing from this installation\n"
            "error unknown variant `licence`, expected `velkaro` or `thirdParty`\n");
  std::ofstream(resources_.path() / "LICENSE.txt") << "MIT";
  std::ofstream(resources_.path() / "THIRD-PARTY-NOTICES.txt") << "notices";
  EXPECT_EQ(run("notices velkaro\nnotices thirdParty\n"),
            "open " + (resources_.path() / "LICENSE.txt").string() + "\nok\nopen " +
                (resources_.path() / "THIRD-PARTY-NOTICES.txt").string() + "\nok\n");
}

}  // namespace
}  // namespace velkaro::ui::app
