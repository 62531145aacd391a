#pragma once

// What the update code needs of the desktop settings file. The settings file
// implements it; tests give a fixed answer. Page events and the system's
// opener come from the shell's own interfaces.

namespace velkaro::ui::updates {

// The desktop settings file, read at the moment of each call.
class UpdateSettingsFile {
 public:
  virtual ~UpdateSettingsFile() = default;
  // `autoInstallUpdates` of ui-settings.json (true when the file has none).
  virtual bool load_auto_install_setting() = 0;
};

}  // namespace velkaro::ui::updates
