#pragma once

// The topology editor's requests. Each takes the layout as exported, checks
// and changes it, applies it and returns the new export; a refusal returns
// the text for the user and changes nothing. The caller holds the state's
// write lock for the whole operation.

#include <cstdint>
#include <string>

#include "daemon/daemon_state.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::topology {

using LayoutResult = Result<ipc::records::TopologyData>;

// "Machine not found".
LayoutResult topology_move_machine(DaemonState& state, const std::string& machine_id,
                                   std::int32_t dx, std::int32_t dy);
// "Connection references an unknown monitor".
LayoutResult topology_add_connection(DaemonState& state, const std::string& from_monitor,
                                     const std::string& from_edge, const std::string& to_monitor,
                                     const std::string& to_edge);
// Never refused.
ipc::records::TopologyData topology_remove_connection(DaemonState& state,
                                                      const std::string& from_monitor,
                                                      const std::string& from_edge);
// "Only a display that is not detected can be removed"; "No monitor <id> to remove".
LayoutResult topology_remove_monitor(DaemonState& state, const std::string& monitor_id);
// "Disconnect the machine before forgetting it"; "No machine <id> to forget".
// Also forgets the machine's trusted key and saves the settings (a failed
// save is logged, the operation still succeeds).
LayoutResult topology_forget_machine(DaemonState& state, const std::string& machine_id);
// "Monitor not found".
LayoutResult topology_update_monitor_position(DaemonState& state, const std::string& monitor_id,
                                              std::int32_t x, std::int32_t y);

}  // namespace velkaro::daemon::topology
