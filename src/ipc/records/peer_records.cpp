#include "ipc/records/peer_records.hpp"

namespace velkaro::ipc::records {

Result<ConnectedPeer> read_connected_peer(const json::Value& v) {
  return json::read_record<ConnectedPeer>(v);
}
Result<MonitorInfo> read_monitor_info(const json::Value& v) {
  return json::read_record<MonitorInfo>(v);
}
Result<PendingRequest> read_pending_request(const json::Value& v) {
  return json::read_record<PendingRequest>(v);
}
Result<DiscoveredServer> read_discovered_server(const json::Value& v) {
  return json::read_record<DiscoveredServer>(v);
}

void write_discovered_server(json::Writer& w, const DiscoveredServer& server) {
  json::write_record(w, server);
}

void write_monitors_field(json::Writer& w, std::string_view name,
                          const std::vector<MonitorInfo>& monitors) {
  w.key(name);
  json::Codec<std::vector<MonitorInfo>>::write(w, monitors);
}

}  // namespace velkaro::ipc::records
