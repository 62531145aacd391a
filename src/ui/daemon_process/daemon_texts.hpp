#pragma once

// The texts of the daemon's child-process routines: log lines of the module
// velkaro_ui and the failures that a start check returns.

#include <string_view>

namespace velkaro::ui::daemon_process {

// This program's version; a running daemon that reports exactly this stays.
inline constexpr std::string_view kAppVersion = VELKARO_VERSION;

// The page event that carries a start failure.
inline constexpr std::string_view kDaemonErrorEvent = "daemon-error";

inline constexpr std::string_view kReplacingText = "Replacing the running daemon with this app's";
// The daemon's version ("before 0.5" when it reports none), then this one's.
inline constexpr std::string_view kOtherVersionText =
    "The running daemon is version {}, this app {}";
inline constexpr std::string_view kNoVersionName = "before 0.5";
inline constexpr std::string_view kNoStatusText = "The running daemon does not report its status";
inline constexpr std::string_view kStillStartingText =
    "Daemon sidecar still starting, waiting for it...";
inline constexpr std::string_view kSpawnedText = "Daemon sidecar spawned, waiting for startup...";
inline constexpr std::string_view kStartedText = "Daemon started";

inline constexpr std::string_view kCreateCommandText = "Failed to create sidecar command: {}. ";
inline constexpr std::string_view kCreateCommandHint =
    "Build the daemon program velkaro-daemon first; it has to be beside this program as velkarod.";
inline constexpr std::string_view kSpawnText = "Failed to spawn daemon sidecar: {}. ";
// The folder in which the daemon program file was looked for.
inline constexpr std::string_view kSpawnHint = "The daemon program velkarod is expected in {}.";
inline constexpr std::string_view kExitedDuringStartText =
    "Daemon exited during startup. Check the console for errors.";
inline constexpr std::string_view kStartTimeoutText =
    "Daemon did not start in time. Check the console for errors.";
inline constexpr std::string_view kOldDaemonStayedText =
    "The running background service of another version did not stop";

inline constexpr std::string_view kTieFailedText =
    "Failed to tie daemon sidecar to the app process: {}";
inline constexpr std::string_view kOutputPrefix = "[velkarod] ";
// "Some(<code>)" or "None".
inline constexpr std::string_view kSidecarExitedText = "Daemon sidecar exited (code {})";

// The daemon's switch that ends it with the program that started it.
inline constexpr std::string_view kExitWithParentArg = "--exit-with-parent";

}  // namespace velkaro::ui::daemon_process
