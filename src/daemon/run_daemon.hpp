#pragma once
// The daemon's main task: start-up, the first role, idle running.

#include <atomic>
#include <cstdint>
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

// Runs on the process's main thread inside the runtime; returns only when
// the daemon is done (another daemon runs, or a role from the command line
// ended).
asio::awaitable<Result<void>> run_daemon(Args args);

// Started by the shutdown request: waits 100 ms so that the reply reaches
// the desktop program, then ends the process with exit code 0.
asio::awaitable<void> shutdown_task();

// Builds the runtime, runs the main task on it and gives its result.
Result<void> daemon_main(Args args);

// The program entry. It ends the process itself: 0 on success, else
// "Error: ..." on standard error and 1.
int daemon_entry(int argc, char** argv);

}  // namespace velkaro::daemon
