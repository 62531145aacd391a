#include "ipc/records/topology_file.hpp"

namespace velkaro::ipc::records {

void write_topology_pretty(const TopologyData& topology, std::string& out) {
  json::Writer w(out, json::Writer::Style::kIndented);
  json::write_record(w, topology);
}

Result<TopologyData> parse_topology_json(std::string_view text) {
  return json::parse_record_text<TopologyData>(text);
}

}  // namespace velkaro::ipc::records
