#include "daemon/settings/settings_file.hpp"

#include <system_error>
#include <utility>

#include "daemon/settings/settings_document.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/logging.hpp"
#include "runtime/user_dirs.hpp"
#include "runtime/utf8.hpp"

namespace velkaro::daemon::settings {

namespace {

// A file larger than this is not read into memory; it counts as unreadable.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;

std::shared_ptr<spdlog::logger> settings_log() {
  return runtime::make_module_logger("velkaro_daemon::settings");
}

}  // namespace

Result<std::filesystem::path> daemon_settings_path() {
  auto dir = runtime::config_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  return *dir / "daemon.json";
}

DaemonSettings load_daemon_settings() {
  auto path = daemon_settings_path();
  if (!path) {
    settings_log()->warn("{}", path.error().text());
    return {};
  }
  return load_daemon_settings_from(*path);
}

DaemonSettings load_daemon_settings_from(const std::filesystem::path& path) {
  // Loading is the start: what a save killed halfway left behind goes now.
  runtime::remove_stale_temporary_files(path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > kMaxFileBytes) {
    settings_log()->warn("Ignoring unreadable {}: the file is larger than 16 MiB", path.string());
    runtime::remember_unloadable(path);
    return {};
  }
  // A file that cannot be read or is not UTF-8 gives the defaults without a
  // word, but it is not overwritten: the first save moves it aside.
  auto text = runtime::read_file(path);
  if (!text || !runtime::is_valid_utf8(*text)) {
    runtime::remember_unloadable(path);
    return {};
  }
  auto settings = read_settings_document(*text);
  if (!settings) {
    settings_log()->warn("Ignoring unreadable {}: {}", path.string(), settings.error().text());
    runtime::remember_unloadable(path);
    return {};
  }
  runtime::forget_unloadable(path);
  return std::move(*settings);
}

Result<void> save_daemon_settings(const DaemonSettings& settings) {
  auto path = daemon_settings_path();
  if (!path) return std::unexpected(std::move(path.error()));
  return save_daemon_settings_to(*path, settings);
}

Result<void> save_daemon_settings_to(const std::filesystem::path& path,
                                     const DaemonSettings& settings) {
  if (auto moved = runtime::move_aside_if_unloadable(path, *settings_log()); !moved) return moved;
  return runtime::write_file_atomically(path, write_settings_document(settings));
}

}  // namespace velkaro::daemon::settings
