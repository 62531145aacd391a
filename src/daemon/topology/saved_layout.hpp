#pragma once

// The layout the daemon starts with: the saved topology.json, or, only when
// that cannot be loaded, the hand-written topology.toml.

#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::topology {

// Loads topology.json; when that fails logs "Could not load UI topology
// config: ..." (debug) and reads topology.toml, whose failure is logged as
// "Could not load topology config: ..." (warning) and otherwise dropped.
// Runs under the state's write lock before any other task reads the layout.
void load_saved_layout(DaemonState& state);

}  // namespace velkaro::daemon::topology
