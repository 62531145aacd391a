#pragma once

// The probe's stand-in for the desktop program's settings file: the update
// members of $XDG_CONFIG_HOME/velkaro/ui-settings.json (autoInstallUpdates,
// betaUpdates, updatePolicy), read and written through the project's JSON
// engine. Members it does not know are kept as read. The desktop program's
// own settings file replaces it once that exists.

#include <filesystem>
#include <mutex>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::tools {

class ProbeSettingsFile final : public ui::updates::UpdateSettingsFile {
 public:
  bool load_auto_install_setting() override;
  bool load_beta_updates_setting() override;
  Result<void> save_beta_updates_setting(bool enabled) override;
  Result<void> store_update_policy(const ui::updates::UpdatePolicy& policy) override;

  // `updatePolicy` as stored (all none when the file has none).
  ui::updates::UpdatePolicy load_update_policy();

 private:
  // The whole file as an object; an empty object when it is missing,
  // unreadable or not an object.
  ipc::json::Value load_object();
  Result<void> save_object(const ipc::json::Value& settings);

  // Each load-change-save runs alone, so two changes at once both survive.
  std::mutex save_mutex_;
};

}  // namespace velkaro::tools
