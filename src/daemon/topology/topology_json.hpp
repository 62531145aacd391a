#pragma once

// The saved layout topology.json: the exported layout in the indented JSON
// form, in the daemon's configuration folder. It is replaced atomically; a
// file that exists but could not be loaded is moved aside as
// topology.json.bad before the first save that would overwrite it.

#include <filesystem>

#include "daemon/daemon_state.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::topology {

// <config folder>/topology.json, or "Could not determine config directory".
Result<std::filesystem::path> topology_json_path();

// Saves the layout as `export_topology` gives it now. The caller holds the
// state's read (or write) lock.
Result<void> save_topology_json(const DaemonState& state);
Result<void> save_topology_json_to(const DaemonState& state, const std::filesystem::path& path);

// Reads the file, applies it and returns the new export; "No saved topology
// found" when there is no file. A failed load applies nothing. The caller
// holds the state's write lock.
Result<ipc::records::TopologyData> load_topology_json(DaemonState& state);
Result<ipc::records::TopologyData> load_topology_json_from(DaemonState& state,
                                                           const std::filesystem::path& path);

}  // namespace velkaro::daemon::topology
