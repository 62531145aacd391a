#pragma once
// Starting the desktop program in the tray when the user logs in, with the
// switch "--background". On Windows the entry is the value "Velkaro" of the
// user's Run key; on Linux the autostart file `velkaro.desktop` in the
// user's configuration folder. The entry is the only state.
//
// The texts are those the page shows: "Velkaro will start in the tray at
// login", "Auto-start disabled", "Could not find the app: {}", "Failed to
// add the login item: {}", "Failed to remove the login item: {}".

#include <filesystem>
#include <string>

#include "runtime/result.hpp"

namespace velkaro::ui::login_start {

inline constexpr const char* kEnabledText = "Velkaro will start in the tray at login";
inline constexpr const char* kDisabledText = "Auto-start disabled";

// Writes the entry for the running program; answers the success text or a
// failure text.
Result<std::string> set_autostart();
// The same for the program at `exe`.
Result<std::string> set_autostart_for(const std::filesystem::path& exe);
// Removes the entry if there is one.
Result<std::string> clear_autostart();
// True when the entry exists; every problem reads as false.
bool is_autostart_enabled();

// The running program's executable, whole; "Could not find the app: {}".
Result<std::filesystem::path> current_executable();

// Removes the Startup folder shortcut of earlier versions (Windows); never
// fails and does nothing elsewhere.
void remove_legacy_startup_shortcut();

}  // namespace velkaro::ui::login_start
