#pragma once
// The daemon's main task: start-up, the first role, idle running.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "daemon/args.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

// Written at start-up and by the request that changes it.
extern std::atomic<bool> g_exit_with_parent;

// 64-bit FNV-1a of the name's bytes; 0 becomes 1.
std::uint64_t derive_machine_id(std::string_view machine_name);

// A non-zero id from the system's secure random source.
std::uint64_t random_machine_id();

// The --name value, else the host name up to its first ".", else "unknown".
std::string settle_machine_name(const Args& args);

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
