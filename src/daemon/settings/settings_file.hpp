#pragma once
// daemon.json on disk: read once at start-up, rewritten whole after every
// change.

#include <filesystem>

#include "daemon/settings/settings_types.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::settings {

// ~/.config/velkaro/daemon.json (the per-user configuration folder).
Result<std::filesystem::path> daemon_settings_path();

// Never fails: a missing file gives the defaults silently, a faulty document
// the defaults and a warning. A file that exists but cannot be read, is not
// UTF-8 or is faulty is remembered, so that the next save moves it aside.
// Temporary files that a killed save left next to it are removed.
DaemonSettings load_daemon_settings();
DaemonSettings load_daemon_settings_from(const std::filesystem::path& path);

// Writes the whole file atomically. A file that existed but could not be
// loaded is first moved aside as daemon.json.bad; when that fails, nothing is
// written and the error says why.
Result<void> save_daemon_settings(const DaemonSettings& settings);
Result<void> save_daemon_settings_to(const std::filesystem::path& path,
                                     const DaemonSettings& settings);

}  // namespace velkaro::daemon::settings
