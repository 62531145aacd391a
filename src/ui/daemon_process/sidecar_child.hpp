#pragma once

// The daemon child this program started: holding it, tying its life to the
// program's, killing it, and the lifecycle mode that decides whether it
// outlives the program.
//
// All of these are synchronous and take each plain lock of the state only
// to copy, store or take a value, one at a time; they may run on any
// thread, the console-interrupt thread included.

#include <cstdint>

#include "ui/app/ui_settings.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/shell/child_process.hpp"

namespace velkaro::ui::daemon_process {

// The basic limit flags of the child's job: kill on job close under
// shutdownWithApp, none under runInBackground.
std::uint32_t job_limit_flags_for(app::DaemonLifecycleMode mode);

// Stores `child` as the held sidecar child, killing one held before. On
// Windows it first puts the child into a new job with the mode's limits (a
// failure is logged, and the child then runs untied), and lets the child,
// started suspended, run. On Linux the child ends with the program by
// itself when it was started with --exit-with-parent.
void tie_daemon_to_app(const DaemonApp& app, shell::ChildProcess child);

// Takes the held child out and kills it; nothing when none is held.
void kill_daemon_sidecar(const DaemonApp& app);

app::DaemonLifecycleMode lifecycle_mode(const DaemonApp& app);
bool daemon_stops_with_app(const DaemonApp& app);

}  // namespace velkaro::ui::daemon_process
