#include "ui/app/ui_settings_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "settings_folder.hpp"

namespace velkaro::ui::app {
namespace {

using testing::SettingsFolder;

class UiSettingsFileTest : public ::testing::Test {
 protected:
  SettingsFolder folder_;
};

TEST_F(UiSettingsFileTest, NoFileGivesTheDefaults) {
  EXPECT_EQ(ui_settings_path().value(), folder_.file());
  const auto s = load_ui_settings();
  EXPECT_EQ(s.daemon_lifecycle, DaemonLifecycleMode::kShutdownWithApp);
  EXPECT_TRUE(s.auto_install_updates);
  EXPECT_FALSE(s.beta_updates);
  EXPECT_TRUE(s.machine_names.empty());
  EXPECT_EQ(s.update_policy, updates::UpdatePolicy{});
  EXPECT_FALSE(load_beta_updates_setting());
  EXPECT_TRUE(load_auto_install_setting());
  EXPECT_TRUE(UiSettingsFile{}.load_auto_install_setting());
}

TEST_F(UiSettingsFileTest, ReadersSeeTheFileAsItIsNow) {
  folder_.write(R"({"betaUpdates": true, "machineNames": {"m1": "Desk"}})");
  EXPECT_TRUE(load_beta_updates_setting());
  EXPECT_EQ(load_machine_names(), (MachineNames{{"m1", "Desk"}}));
  folder_.write(R"({"autoInstallUpdates": false})");
  EXPECT_FALSE(load_beta_updates_setting());
  EXPECT_FALSE(UiSettingsFile{}.load_auto_install_setting());
}

// A file that cannot be used reads as the defaults and the next save writes
// the defaults plus its one change, but the old bytes stay as `.bad`.
TEST_F(UiSettingsFileTest, AFaultyFileGivesDefaultsAndIsKeptAsideByTheNextSave) {
  const std::string faulty[] = {
      R"({"betaUpdates": true, "machineNames": {"m": "M"}, "daemonLifecycle": "sometimes"})",
      R"({"autoInstallUpdates": false, "autoInstallUpdates": false, "betaUpdates": true})",
      R"({"betaUpdates": true, "updatePolicy": {"signedAt": -1}})",
      "{\"betaUpdates\": true, \"machineNames\": {\"m\": \"\xff\"}}",
  };
  for (const auto& text : faulty) {
    folder_.write(text);
    EXPECT_EQ(load_ui_settings(), UiBackendSettings{}) << text;
    ASSERT_TRUE(save_auto_install_setting(false)) << text;
    EXPECT_EQ(SettingsFolder::read(folder_.bad_file()), text);
    UiBackendSettings expected;
    expected.auto_install_updates = false;
    EXPECT_EQ(SettingsFolder::read(folder_.file()), ui_settings_text(expected));
  }
}

TEST_F(UiSettingsFileTest, AGoodFileIsNotKeptAside) {
  folder_.write(R"({"betaUpdates": true})");
  ASSERT_TRUE(save_machine_name("m1", "Desk"));
  EXPECT_FALSE(std::filesystem::exists(folder_.bad_file()));
  EXPECT_TRUE(load_beta_updates_setting());
}

// When the faulty file cannot be kept aside, nothing is written over it.
TEST_F(UiSettingsFileTest, AFaultyFileThatCannotBeKeptAsideIsLeftAlone) {
  const std::string text = R"({"daemonLifecycle": "sometimes"})";
  folder_.write(text);
  std::filesystem::create_directories(folder_.bad_file() / "occupied");
  load_ui_settings();
  auto saved = save_beta_updates_setting(true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("Failed to write UI settings: "))
      << saved.error().text();
  EXPECT_EQ(SettingsFolder::read(folder_.file()), text);
}

TEST_F(UiSettingsFileTest, AnUnknownKeyIsDroppedByTheNextSave) {
  folder_.write(R"({"theme": "dark", "betaUpdates": true})");
  EXPECT_TRUE(load_beta_updates_setting());
  ASSERT_TRUE(save_auto_install_setting(true));
  const auto text = SettingsFolder::read(folder_.file()).value();
  EXPECT_EQ(text.find("theme"), std::string::npos);
  EXPECT_NE(text.find(R"("betaUpdates": true)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_.bad_file()));
}

TEST_F(UiSettingsFileTest, MachineNamesAreTrimmedAndBlankNamesRemoveTheEntry) {
  ASSERT_TRUE(save_machine_name("m1", "  Desk  "));
  ASSERT_TRUE(save_machine_name("m2", "\u00a0\u3000Laptop\t\n"));
  EXPECT_EQ(load_machine_names(), (MachineNames{{"m1", "Desk"}, {"m2", "Laptop"}}));
  ASSERT_TRUE(save_machine_name("m1", "   "));
  EXPECT_EQ(load_machine_names(), (MachineNames{{"m2", "Laptop"}}));
  // Blank for a machine without an entry: nothing to remove, still saved.
  ASSERT_TRUE(save_machine_name("m9", ""));
  EXPECT_EQ(load_machine_names(), (MachineNames{{"m2", "Laptop"}}));
}

TEST_F(UiSettingsFileTest, TheFlagsAreStoredAndKeepTheOtherMembers) {
  ASSERT_TRUE(save_machine_name("m1", "Desk"));
  ASSERT_TRUE(save_beta_updates_setting(true));
  ASSERT_TRUE(save_auto_install_setting(false));
  const auto s = load_ui_settings();
  EXPECT_TRUE(s.beta_updates);
  EXPECT_FALSE(s.auto_install_updates);
  EXPECT_EQ(s.machine_names, (MachineNames{{"m1", "Desk"}}));
}

TEST_F(UiSettingsFileTest, AnEqualPolicyLeavesTheFileUntouched) {
  updates::UpdatePolicy policy;
  policy.release = "1.0.0";
  policy.signed_at = 7;
  ASSERT_TRUE(store_update_policy(policy));
  EXPECT_EQ(load_ui_settings().update_policy, policy);

  const auto before = SettingsFolder::read(folder_.file());
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(folder_.file(), old_time);
  ASSERT_TRUE(store_update_policy(policy));
  EXPECT_EQ(std::filesystem::last_write_time(folder_.file()), old_time);
  EXPECT_EQ(SettingsFolder::read(folder_.file()), before);

  // One member apart (none against a value) is a change.
  updates::UpdatePolicy other = policy;
  other.download_url = "";
  ASSERT_TRUE(store_update_policy(other));
  EXPECT_EQ(load_ui_settings().update_policy, other);
}

TEST_F(UiSettingsFileTest, AFileWhereTheFolderShouldBeFailsTheSave) {
  std::filesystem::create_directories(folder_.root());
  { std::ofstream(folder_.folder()) << "not a folder"; }
  EXPECT_EQ(load_ui_settings(), UiBackendSettings{});
  auto saved = save_beta_updates_setting(true);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("Failed to create settings directory: "))
      << saved.error().text();
}

TEST_F(UiSettingsFileTest, ConcurrentChangesAllSurvive) {
  constexpr int kThreads = 8;
  constexpr int kNames = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kNames; ++i) {
        const auto id = "machine-" + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_TRUE(save_machine_name(id, "name " + id));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto names = load_machine_names();
  EXPECT_EQ(names.size(), std::size_t{kThreads * kNames});
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kNames; ++i) {
      const auto id = "machine-" + std::to_string(t) + "-" + std::to_string(i);
      EXPECT_EQ(names.count(id), 1u) << id;
    }
  }
}

}  // namespace
}  // namespace velkaro::ui::app
