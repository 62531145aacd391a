#include "ui/control/page_records.hpp"

#include <utility>

namespace velkaro::ui {

namespace {

namespace json = ipc::json;
namespace records = ipc::records;

template <typename T>
std::string compact(const T& value) {
  std::string out;
  json::Writer w(out);
  json::Codec<T>::write(w, value);
  return out;
}

}  // namespace

DaemonModeView daemon_mode_view(records::DaemonStatus status) {
  return DaemonModeView{.is_server = status.is_server,
                        .is_idle = status.is_idle,
                        .auto_accept_connections = status.auto_accept_connections,
                        .share_clipboard = status.share_clipboard,
                        .share_files = status.share_files,
                        .image_files = status.image_files,
                        .copy_limit_mb = status.copy_limit_mb,
                        .keep_network_awake = status.keep_network_awake,
                        .input_enabled = status.input_enabled,
                        .pointer_apps = std::move(status.pointer_apps),
                        .shortcuts = std::move(status.shortcuts)};
}

PendingRequestSummary pending_request_summary(records::PendingRequest request) {
  return PendingRequestSummary{.id = std::move(request.id),
                               .address = std::move(request.address),
                               .machine_name = std::move(request.machine_name),
                               .timestamp = request.timestamp};
}

InputPositionPayload input_position_payload(ipc::messages::event::InputPosition event) {
  return InputPositionPayload{
      .machine_id = std::move(event.machine_id), .x = event.x, .y = event.y};
}

std::string daemon_status_json(records::DaemonStatus status) { return compact(status); }
std::string daemon_mode_json(DaemonModeView view) { return compact(view); }
std::string finder_extension_json(records::FinderExtension extension) { return compact(extension); }
std::string pending_request_json(records::PendingRequest request) { return compact(request); }
std::string discovered_server_json(records::DiscoveredServer server) { return compact(server); }
std::string log_entry_json(records::DaemonLogEntry entry) { return compact(entry); }
std::string input_position_json(InputPositionPayload payload) { return compact(payload); }
std::string shortcuts_json(std::optional<records::ShortcutsInfo> shortcuts) {
  return compact(shortcuts);
}

std::string pending_request_summaries_json(std::vector<PendingRequestSummary> requests) {
  return compact(requests);
}
std::string discovered_servers_json(std::vector<records::DiscoveredServer> servers) {
  return compact(servers);
}
std::string log_entries_json(std::vector<records::DaemonLogEntry> entries) {
  return compact(entries);
}
std::string app_infos_json(std::vector<records::AppInfo> apps) { return compact(apps); }

}  // namespace velkaro::ui
