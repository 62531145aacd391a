#pragma once
// The one way the running daemon changes a setting: change it in memory,
// then save the whole file. The caller holds the shared state's write lock
// for the change; the file is written later on the blocking pool, in the
// order of the changes (settings_saver.hpp), so no setter waits for the
// disk. A failed save is logged and the change stays.

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/settings/settings.hpp"
#include "ipc/records/app_records.hpp"

namespace velkaro::daemon::settings {

void set_role(DaemonSettings& s, Role role);
void insert_trusted_client(DaemonSettings& s, const std::string& peer_id,
                           const std::string& fingerprint);
void remove_trusted_client(DaemonSettings& s, const std::string& peer_id);

void set_role_server(DaemonSettings& s, std::uint16_t port);
void set_role_idle(DaemonSettings& s);
void set_role_client(DaemonSettings& s, const std::string& address);
void forget_known_server(DaemonSettings& s, const std::string& host);
void forget_trusted_client(DaemonSettings& s, const std::string& peer_id);
void trust_client(DaemonSettings& s, const std::string& peer_id, const std::string& fingerprint);
void set_auto_accept_setting(DaemonSettings& s, bool value);
void set_share_clipboard_setting(DaemonSettings& s, bool value);
void set_share_files_setting(DaemonSettings& s, bool value);
void set_image_files_setting(DaemonSettings& s, bool value);
void set_copy_limit_setting(DaemonSettings& s, std::uint64_t megabytes);
void set_keep_network_awake_setting(DaemonSettings& s, bool value);
void set_pointer_apps_setting(DaemonSettings& s, const std::vector<ipc::records::AppInfo>& apps);
void set_shortcuts_setting(DaemonSettings& s, const Shortcuts& shortcuts);
void set_machine_id_setting(DaemonSettings& s, std::uint64_t id);
void pin_server_key(DaemonSettings& s, const std::string& host, const std::string& fingerprint);

}  // namespace velkaro::daemon::settings
