#pragma once

// The changes that the topology editor asks for, made on a copy of the
// layout in the control form. A refusal returns its text for the user and
// leaves the copy as it was.

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::core {

// Moves every display of the machine, absent ones too (32-bit wrapping).
// "Machine not found".
Result<void> layout_move_machine(ipc::records::TopologyData& data, const std::string& machine_id,
                                 std::int32_t dx, std::int32_t dy);

// Links two display edges; every connection on either edge goes first, and
// the new one is appended. "Connection references an unknown monitor".
Result<void> layout_add_connection(ipc::records::TopologyData& data,
                                   const std::string& from_monitor, const std::string& from_edge,
                                   const std::string& to_monitor, const std::string& to_edge);

// Removes the connections that start or end at this edge; none is fine.
void layout_remove_connection(ipc::records::TopologyData& data, const std::string& from_monitor,
                              const std::string& from_edge);

// Removes a display that is not detected, with every connection naming it.
// "Only a display that is not detected can be removed";
// "No monitor <id> to remove".
Result<void> layout_remove_monitor(ipc::records::TopologyData& data, const std::string& monitor_id);

// Removes a machine that is not connected and not this one, with the
// connections of its displays. "Disconnect the machine before forgetting it";
// "No machine <id> to forget".
Result<void> layout_forget_machine(ipc::records::TopologyData& data, const std::string& machine_id,
                                   const std::vector<ipc::records::ConnectedPeer>& peers);

// Places the first display of that identifier, of any machine, absent or
// not. "Monitor not found".
Result<void> layout_update_monitor_position(ipc::records::TopologyData& data,
                                            const std::string& monitor_id, std::int32_t x,
                                            std::int32_t y);

}  // namespace velkaro::core
