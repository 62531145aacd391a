#include "ipc/records/topology_records.hpp"

namespace velkaro::ipc::records {

Result<TopologyData> read_topology_data(const json::Value& v) {
  return json::read_record<TopologyData>(v);
}
Result<TopologyMachine> read_topology_machine(const json::Value& v) {
  return json::read_record<TopologyMachine>(v);
}
Result<TopologyMonitor> read_topology_monitor(const json::Value& v) {
  return json::read_record<TopologyMonitor>(v);
}
Result<TopologyConnection> read_topology_connection(const json::Value& v) {
  return json::read_record<TopologyConnection>(v);
}

void write_tagged_topology(json::Writer& w, std::string_view kind, std::string_view type,
                           const TopologyData& topology) {
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("type");
  w.string(type);
  json::write_record_members(w, topology);
  w.end_object();
}

void write_machines_field(json::Writer& w, const std::vector<TopologyMachine>& machines) {
  w.key("machines");
  json::Codec<std::vector<TopologyMachine>>::write(w, machines);
}

void write_connections_field(json::Writer& w, const std::vector<TopologyConnection>& connections) {
  w.key("connections");
  json::Codec<std::vector<TopologyConnection>>::write(w, connections);
}

}  // namespace velkaro::ipc::records
