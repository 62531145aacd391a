#pragma once

#include <string>
#include <string_view>

#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::records {

// Appends the saved topology file's text: the record indented by two spaces
// a level, LF line breaks, no BOM and no final line break.
void write_topology_pretty(const TopologyData& topology, std::string& out);

// Reads the saved topology file's whole text straight from the text; every
// error ends with " at line L column C".
Result<TopologyData> parse_topology_json(std::string_view text);

}  // namespace velkaro::ipc::records
