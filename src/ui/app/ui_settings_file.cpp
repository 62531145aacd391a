#include "ui/app/ui_settings_file.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "core/text/unicode_white_space.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/user_dirs.hpp"
#include "runtime/utf8.hpp"
#include "ui/app/app_log.hpp"

namespace velkaro::ui::app {

namespace {

// A file larger than this is not read into memory; it counts as unreadable.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;

// Held over each load, change and save of the file in this process.
std::mutex& change_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The file's record, or none when it exists but cannot be used; a missing
// file is the defaults.
std::optional<UiBackendSettings> read_settings(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return UiBackendSettings{};
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) return std::nullopt;
  auto text = runtime::read_file(path);
  if (!text || !runtime::is_valid_utf8(*text)) return std::nullopt;
  auto settings = parse_ui_settings(*text);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

}  // namespace

Result<std::filesystem::path> ui_settings_path() {
  auto dir = runtime::config_dir();
  if (!dir) return fail("Could not find config directory");
  return *dir / kUiSettingsFileName;
}

UiBackendSettings load_ui_settings() {
  auto path = ui_settings_path();
  if (!path) return {};
  auto settings = read_settings(*path);
  if (!settings) {
    // The defaults stand in for it, but the next save keeps it aside.
    runtime::remember_unloadable(*path);
    return {};
  }
  runtime::forget_unloadable(*path);
  return std::move(*settings);
}

Result<void> save_ui_settings(const UiBackendSettings& settings) {
  auto path = ui_settings_path();
  if (!path) return std::unexpected(std::move(path.error()));
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fail("Failed to create settings directory: " + ec.message());
  if (auto moved = runtime::move_aside_if_unloadable(*path, *app_log()); !moved) {
    return fail("Failed to write UI settings: " + moved.error().text());
  }
  if (auto written = runtime::write_file_atomically(*path, ui_settings_text(settings)); !written) {
    return fail("Failed to write UI settings: " + written.error().text());
  }
  return {};
}

Result<void> change_ui_settings(const std::function<bool(UiBackendSettings&)>& change) {
  std::lock_guard lock(change_mutex());
  auto settings = load_ui_settings();
  if (!change(settings)) return {};
  return save_ui_settings(settings);
}

bool load_beta_updates_setting() { return load_ui_settings().beta_updates; }

bool load_auto_install_setting() { return load_ui_settings().auto_install_updates; }

MachineNames load_machine_names() { return load_ui_settings().machine_names; }

Result<void> save_beta_updates_setting(bool enabled) {
  return change_ui_settings([&](UiBackendSettings& s) {
    s.beta_updates = enabled;
    return true;
  });
}

Result<void> save_auto_install_setting(bool enabled) {
  return change_ui_settings([&](UiBackendSettings& s) {
    s.auto_install_updates = enabled;
    return true;
  });
}

Result<void> save_machine_name(std::string_view machine_id, std::string_view name) {
  const auto trimmed = core::trim_unicode_white_space(name);
  return change_ui_settings([&](UiBackendSettings& s) {
    if (trimmed.empty()) {
      s.machine_names.erase(std::string(machine_id));
    } else {
      s.machine_names.insert_or_assign(std::string(machine_id), std::string(trimmed));
    }
    return true;
  });
}

Result<void> store_update_policy(const updates::UpdatePolicy& policy) {
  return change_ui_settings([&](UiBackendSettings& s) {
    if (s.update_policy == policy) return false;
    s.update_policy = policy;
    return true;
  });
}

}  // namespace velkaro::ui::app
