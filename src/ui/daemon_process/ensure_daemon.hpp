#pragma once

// The start check: makes sure that exactly one daemon of this program's
// version runs for the user, starting it as this program's child when none
// answers and replacing one of another version. Checks never overlap: each
// holds the state's daemon start lock from its first step to its return, so
// code that holds that lock must not call it.

#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/daemon_process/daemon_app.hpp"

namespace velkaro::ui::daemon_process {

// Succeeds once a daemon of this version answers on the control port; fails
// with a text for the user. `args` are the command-line arguments of a
// daemon that this call starts itself; they do not reach one that runs.
// Start failures also go to the page as "daemon-error" and to the log; the
// refusal while this version is withdrawn is only returned.
asio::awaitable<Result<void>> ensure_daemon(DaemonApp app, std::vector<std::string> args = {});

// Logs `text` at error level, sends it to every page as "daemon-error" (a
// failed send is ignored) and gives it back as the caller's failure.
Error emit_daemon_error(const DaemonApp& app, std::string text);

// Whether a daemon of this user listens on the control port: a plain
// connect, closed at once. No time limit of its own.
asio::awaitable<bool> probe_control_port(const DaemonApp& app);

// Asks the running daemon for its status, on connections of its own (the
// shared client is not touched), and says whether it reports exactly this
// program's version.
asio::awaitable<bool> daemon_version_matches(DaemonApp app);

}  // namespace velkaro::ui::daemon_process
