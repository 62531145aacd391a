#pragma once

// The layout in the control form: the data last applied (or, before any
// apply, data built from the working topology), brought up to date with the
// machines that are connected right now.

#include <optional>
#include <string_view>
#include <vector>

#include "core/topology/topology.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::core {

// What the export reads from the daemon's shared state.
struct ExportSource {
  const std::optional<ipc::records::TopologyData>& applied;
  const Topology& topology;
  std::string_view machine_name;
  bool input_enabled = true;
  const std::vector<ipc::records::ConnectedPeer>& peers;
  // This daemon is a client: statuses of machines that are not connected
  // stay, known displays only take the server's sizes and names, and
  // connections to unknown displays are kept.
  bool client_role = false;
};

ipc::records::TopologyData export_layout(const ExportSource& source);

}  // namespace velkaro::core
