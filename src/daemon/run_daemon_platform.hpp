#pragma once
// What the daemon's entry does on one system only: its process's signals and
// the program that started it (run_daemon_posix.cpp, run_daemon_windows.cpp).

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "daemon/daemon_state.hpp"
#include "daemon/run_daemon.hpp"
#include "runtime/queue.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon {

using StopSender = runtime::Sender<DaemonEnd>;

// Waits so that the reply to the shutdown request and the shutdown event
// still reach the desktop program, then stops the daemon.
asio::awaitable<void> shutdown_task(StopSender stop);

// The process entry's first step: a daemon that runs on after the program
// reading its output has gone must not die of its next log line, and the
// program that started it is noted before it can end.
void prepare_daemon_process();

// Notes the program that started the daemon, once, as early as possible.
void note_parent_process();

// Spawns the task that ends the daemon once the program that started it has
// ended, if exit-with-parent is on then. Windows needs none: a job object
// ends the daemon there.
void spawn_exit_with_parent(runtime::TaskSet& tasks, SharedState state, EventSender events,
                            StopSender stop);

// Spawns the task that ends the daemon on Ctrl-C and SIGTERM as the shutdown
// request does; the signals are caught from this call on. None on Windows.
void spawn_stop_on_signal(runtime::TaskSet& tasks, asio::any_io_executor ex, SharedState state,
                          EventSender events, StopSender stop);

}  // namespace velkaro::daemon
