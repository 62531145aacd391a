#pragma once

// The applications that show a window on this desktop, as the desktop
// program offers them for the pointer-keeping list, and the application of
// the foreground window.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::core::platform {

// id: the executable's file name in lower case; name: what the user sees.
struct AppInfo {
  std::string id;
  std::string name;
  friend bool operator==(const AppInfo&, const AppInfo&) = default;
};

// Lower case of ASCII letters; other bytes stay as they are.
std::string lower_text(std::string_view text);

// Drops the program's own applications and repeated ids (the first wins).
std::vector<AppInfo> filter_running_apps(std::vector<AppInfo> apps, std::set<std::string>& seen);

// Stable sort by lower-cased name.
void sort_running_apps(std::vector<AppInfo>& apps);

// An application named after its executable file: id the lower-cased file
// name, name the file name without its last extension. None when the path
// has no file name.
std::optional<AppInfo> app_of_executable(std::string_view path);

// Supplied by the platform layer.
std::vector<AppInfo> list_running_apps();
std::optional<AppInfo> foreground_app();

}  // namespace velkaro::core::platform
