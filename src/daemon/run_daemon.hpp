#pragma once
// The daemon's main task: start-up, the first role, idle running.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/args.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

// How the daemon ended: its exit code, and the error that ended it, which
// goes to standard error as "Error: ...".
struct DaemonEnd {
  int exit_code = 0;
  std::optional<Error> error;
};

// Runs on the process's main thread inside the runtime; returns only when
// the daemon is done (another daemon runs, the shutdown request, a stop
// signal, or a failure that ends it), after every task it started has been
// stopped and awaited.
asio::awaitable<DaemonEnd> run_daemon(Args args);

// Builds the runtime, runs the main task on it, destroys the runtime and
// gives the task's result.
DaemonEnd daemon_main(Args args);

// The program entry: writes the error, if any, and gives the exit code.
int daemon_entry(int argc, char** argv);

}  // namespace velkaro::daemon
