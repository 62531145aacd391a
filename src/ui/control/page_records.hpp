#pragma once
// The records the web page receives besides the layout: the status record
// and the finder extension in their control-protocol form, and the views
// that exist only between the desktop program and its page. Every writer
// returns compact JSON; absent optional values are null, numbers that are
// not finite are null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/json/record.hpp"
#include "ipc/messages/ipc_event.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/daemon_status.hpp"
#include "ipc/records/log_entry.hpp"
#include "ipc/records/peer_records.hpp"
#include "ipc/records/shortcut_records.hpp"

namespace velkaro::ui {

// The result of get_daemon_mode: the members of the status record of the
// same names.
struct DaemonModeView {
  bool is_server = false;
  bool is_idle = false;
  bool auto_accept_connections = false;
  bool share_clipboard = false;
  bool share_files = false;
  bool image_files = false;
  std::uint64_t copy_limit_mb = 0;
  bool keep_network_awake = false;
  bool input_enabled = false;
  std::vector<ipc::records::AppInfo> pointer_apps;
  std::optional<ipc::records::ShortcutsInfo> shortcuts;
  friend bool operator==(const DaemonModeView&, const DaemonModeView&) = default;
};

// A waiting pairing request without its displays, code, key and encryption.
struct PendingRequestSummary {
  std::string id;
  std::string address;
  std::string machine_name;
  std::uint64_t timestamp = 0;
  friend bool operator==(const PendingRequestSummary&, const PendingRequestSummary&) = default;
};

// The payload of "input-position".
struct InputPositionPayload {
  std::string machine_id;
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const InputPositionPayload&, const InputPositionPayload&) = default;
};

DaemonModeView daemon_mode_view(ipc::records::DaemonStatus status);
PendingRequestSummary pending_request_summary(ipc::records::PendingRequest request);
InputPositionPayload input_position_payload(ipc::messages::event::InputPosition event);

std::string daemon_status_json(ipc::records::DaemonStatus status);
std::string daemon_mode_json(DaemonModeView view);
std::string finder_extension_json(ipc::records::FinderExtension extension);
std::string pending_request_json(ipc::records::PendingRequest request);
std::string discovered_server_json(ipc::records::DiscoveredServer server);
std::string log_entry_json(ipc::records::DaemonLogEntry entry);
std::string input_position_json(InputPositionPayload payload);
// The record, or null when there is none (the result of set_shortcuts).
std::string shortcuts_json(std::optional<ipc::records::ShortcutsInfo> shortcuts);

// The list results: a JSON array of the elements in order.
std::string pending_request_summaries_json(std::vector<PendingRequestSummary> requests);
std::string discovered_servers_json(std::vector<ipc::records::DiscoveredServer> servers);
std::string log_entries_json(std::vector<ipc::records::DaemonLogEntry> entries);
std::string app_infos_json(std::vector<ipc::records::AppInfo> apps);

}  // namespace velkaro::ui

namespace velkaro::ipc::json {

template <>
struct RecordTraits<ui::DaemonModeView> {
  using R = ui::DaemonModeView;
  static constexpr std::string_view kExpected = "struct DaemonModeView";
  static constexpr auto kFields =
      std::tuple{required("isServer", &R::is_server),
                 required("isIdle", &R::is_idle),
                 required("autoAcceptConnections", &R::auto_accept_connections),
                 required("shareClipboard", &R::share_clipboard),
                 required("shareFiles", &R::share_files),
                 required("imageFiles", &R::image_files),
                 required("copyLimitMb", &R::copy_limit_mb),
                 required("keepNetworkAwake", &R::keep_network_awake),
                 required("inputEnabled", &R::input_enabled),
                 required("pointerApps", &R::pointer_apps),
                 optional("shortcuts", &R::shortcuts)};
};

template <>
struct RecordTraits<ui::PendingRequestSummary> {
  using R = ui::PendingRequestSummary;
  static constexpr std::string_view kExpected = "struct PendingRequestSummary";
  static constexpr auto kFields =
      std::tuple{required("id", &R::id), required("address", &R::address),
                 required("machineName", &R::machine_name), required("timestamp", &R::timestamp)};
};

template <>
struct RecordTraits<ui::InputPositionPayload> {
  using R = ui::InputPositionPayload;
  static constexpr std::string_view kExpected = "struct InputPositionPayload";
  static constexpr auto kFields =
      std::tuple{required("machineId", &R::machine_id), required("x", &R::x), required("y", &R::y)};
};

}  // namespace velkaro::ipc::json
