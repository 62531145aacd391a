#include "daemon/settings/settings_setters.hpp"

#include "daemon/settings/settings_saver.hpp"

namespace velkaro::daemon::settings {

namespace {

// A copy goes to the saver; the file is written after the caller has let go
// of the state's lock.
void save(const DaemonSettings& s) { settings_saver().save(s); }

}  // namespace

void set_role(DaemonSettings& s, Role role) {
  if (!is_idle_role(role)) s.last_role = role;
  s.role = std::move(role);
}

void insert_trusted_client(DaemonSettings& s, const std::string& peer_id,
                           const std::string& fingerprint) {
  s.trusted_clients.insert_or_assign(peer_id, fingerprint);
}

void remove_trusted_client(DaemonSettings& s, const std::string& peer_id) {
  s.trusted_clients.erase(peer_id);
}

void set_role_server(DaemonSettings& s, std::uint16_t port) {
  set_role(s, RoleServer{port});
  save(s);
}
void set_role_idle(DaemonSettings& s) {
  set_role(s, RoleIdle{});
  save(s);
}
void set_role_client(DaemonSettings& s, const std::string& address) {
  set_role(s, RoleClient{address});
  save(s);
}
void forget_known_server(DaemonSettings& s, const std::string& host) {
  s.known_servers.erase(host);
  save(s);
}
void forget_trusted_client(DaemonSettings& s, const std::string& peer_id) {
  remove_trusted_client(s, peer_id);
  save(s);
}
void trust_client(DaemonSettings& s, const std::string& peer_id, const std::string& fingerprint) {
  insert_trusted_client(s, peer_id, fingerprint);
  save(s);
}
void set_auto_accept_setting(DaemonSettings& s, bool value) {
  s.auto_accept = value;
  save(s);
}
void set_share_clipboard_setting(DaemonSettings& s, bool value) {
  s.share_clipboard = value;
  save(s);
}
void set_share_files_setting(DaemonSettings& s, bool value) {
  s.share_files = value;
  save(s);
}
void set_image_files_setting(DaemonSettings& s, bool value) {
  s.image_files = value;
  save(s);
}
void set_copy_limit_setting(DaemonSettings& s, std::uint64_t megabytes) {
  s.copy_limit_mb = megabytes;
  save(s);
}
void set_keep_network_awake_setting(DaemonSettings& s, bool value) {
  s.keep_network_awake = value;
  save(s);
}
void set_pointer_apps_setting(DaemonSettings& s, const std::vector<ipc::records::AppInfo>& apps) {
  s.keep_pointer_apps.clear();
  s.keep_pointer_apps.reserve(apps.size());
  for (const auto& app : apps) s.keep_pointer_apps.push_back(PointerApp{app.id, app.name});
  save(s);
}
void set_shortcuts_setting(DaemonSettings& s, const Shortcuts& shortcuts) {
  s.shortcuts = shortcuts;
  save(s);
}
void set_machine_id_setting(DaemonSettings& s, std::uint64_t id) {
  s.machine_id = id;
  save(s);
}
void pin_server_key(DaemonSettings& s, const std::string& host, const std::string& fingerprint) {
  s.known_servers.insert_or_assign(host, fingerprint);
  save(s);
}

}  // namespace velkaro::daemon::settings
