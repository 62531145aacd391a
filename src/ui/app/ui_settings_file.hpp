#pragma once

// `ui-settings.json` in the per-user configuration folder. Nothing is kept in
// memory: every read loads the file afresh, every change loads it, changes one
// member and writes the whole file back. The changes of one process run one
// at a time, so two made at the same moment both survive; reads take no lock.

#include <filesystem>
#include <functional>
#include <string_view>

#include "runtime/result.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::app {

inline constexpr std::string_view kUiSettingsFileName = "ui-settings.json";

// The file's path, or "Could not find config directory".
Result<std::filesystem::path> ui_settings_path();

// The settings as the file holds them. A missing, unreadable or faulty file
// gives the defaults, without a word; a faulty one is kept aside as
// `ui-settings.json.bad` by the next save.
UiBackendSettings load_ui_settings();
// Writes the whole file. Fails with "Could not find config directory",
// "Failed to create settings directory: {}" or "Failed to write UI
// settings: {}".
Result<void> save_ui_settings(const UiBackendSettings& settings);

// One load, change and save under the lock that every change of the file
// takes. `change` returns false when nothing is to be written.
Result<void> change_ui_settings(const std::function<bool(UiBackendSettings&)>& change);

bool load_beta_updates_setting();
bool load_auto_install_setting();
MachineNames load_machine_names();

// The two flags are stored even when they equal the stored ones.
Result<void> save_beta_updates_setting(bool enabled);
Result<void> save_auto_install_setting(bool enabled);
// Stores the name without the white space around it; a name of white space
// only removes the machine's entry.
Result<void> save_machine_name(std::string_view machine_id, std::string_view name);
// Writes nothing when the stored policy equals `policy` in all five members.
Result<void> store_update_policy(const updates::UpdatePolicy& policy);

// The settings file as the update code reads it.
class UiSettingsFile final : public updates::UpdateSettingsFile {
 public:
  bool load_auto_install_setting() override { return app::load_auto_install_setting(); }
  bool load_beta_updates_setting() override { return app::load_beta_updates_setting(); }
  Result<void> save_beta_updates_setting(bool enabled) override {
    return app::save_beta_updates_setting(enabled);
  }
  Result<void> store_update_policy(const updates::UpdatePolicy& policy) override {
    return app::store_update_policy(policy);
  }
};

}  // namespace velkaro::ui::app
