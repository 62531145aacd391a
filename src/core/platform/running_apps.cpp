#include "core/platform/running_apps.hpp"

#include <algorithm>

namespace velkaro::core::platform {

std::string lower_text(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<AppInfo> filter_running_apps(std::vector<AppInfo> apps, std::set<std::string>& seen) {
  std::vector<AppInfo> kept;
  for (auto& app : apps) {
    const std::string id = lower_text(app.id);
    if (id.starts_with("velkaro") || id.starts_with("app.velkaro")) continue;
    if (!seen.insert(app.id).second) continue;
    kept.push_back(std::move(app));
  }
  return kept;
}

void sort_running_apps(std::vector<AppInfo>& apps) {
  std::stable_sort(apps.begin(), apps.end(), [](const AppInfo& a, const AppInfo& b) {
    return lower_text(a.name) < lower_text(b.name);
  });
}

std::optional<AppInfo> app_of_executable(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file.empty()) return std::nullopt;
  const auto dot = file.rfind('.');
  const std::string_view stem =
      (dot == std::string_view::npos || dot == 0) ? file : file.substr(0, dot);
  return AppInfo{lower_text(file), std::string(stem)};
}

}  // namespace velkaro::core::platform
