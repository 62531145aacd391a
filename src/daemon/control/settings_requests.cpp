// Pairing decisions, trust in a server's new key, the sharing settings and
// the input switches.
#include <algorithm>
#include <utility>

#include "daemon/control/arms.hpp"
#include "daemon/control/role_start.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/machine_identity.hpp"
#include "daemon/server_address.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/status.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;
namespace ev = ipc::messages::event;
namespace rec = ipc::records;

namespace {

const char* bool_text(bool value) { return value ? "true" : "false"; }

// One boolean setting: log, change under the write lock, refresh, reply.
template <typename Apply>
Reply set_flag(HandlerContext& c, const char* what, bool enabled, Apply apply, const char* on,
               const char* off) {
  daemon_log().info("UI set {} to: {}", what, bool_text(enabled));
  {
    auto guard = co_await c.state->write();
    apply(*guard, enabled);
    co_await refresh_status(*guard, c.snapshot);
  }
  co_return ok_reply(enabled ? on : off);
}

}  // namespace

std::optional<ServerAddress> parse_connect_address(const std::optional<std::string>& text,
                                                   std::uint16_t default_port) {
  if (!text) return std::nullopt;
  auto parsed = parse_server_address(*text, default_port);
  if (!parsed) return std::nullopt;
  return *parsed;
}

Reply accept_connection_arm(HandlerContext& c, req::AcceptConnection r) {
  daemon_log().info("UI accepted connection: {}", r.request_id);
  auto guard = co_await c.state->write();
  auto& pending = guard->pending_requests;
  auto found = std::find_if(pending.begin(), pending.end(),
                            [&](const rec::PendingRequest& p) { return p.id == r.request_id; });
  if (found == pending.end()) co_return error_reply("Request not found");
  rec::PendingRequest request = std::move(*found);
  pending.erase(found);
  rec::ConnectedPeer peer{request.id, request.machine_name, request.address,    request.monitors,
                          true,       request.code,         request.encryption, true};
  std::erase_if(guard->connected_peers,
                [&](const rec::ConnectedPeer& p) { return p.id == request.id; });
  guard->connected_peers.push_back(peer);
  settings::trust_client(guard->settings, request.id, request.key);
  co_await refresh_status(*guard, c.snapshot);
  c.events.send(ev::PeerConnected{std::move(peer)});
  co_return ok_reply("Connection accepted");
}

Reply reject_connection_arm(HandlerContext& c, req::RejectConnection r) {
  daemon_log().info("UI rejected connection: {}", r.request_id);
  auto guard = co_await c.state->write();
  std::erase_if(guard->pending_requests,
                [&](const rec::PendingRequest& p) { return p.id == r.request_id; });
  const bool connected =
      std::any_of(guard->connected_peers.begin(), guard->connected_peers.end(),
                  [&](const rec::ConnectedPeer& p) { return p.id == r.request_id; });
  if (!connected) {
    guard->machine_names.erase(r.request_id);
    settings::forget_trusted_client(guard->settings, r.request_id);
  }
  co_await refresh_status(*guard, c.snapshot);
  co_return ok_reply("Connection rejected");
}

Reply set_auto_accept_arm(HandlerContext& c, req::SetAutoAccept r) {
  auto apply = [](DaemonState& s, bool on) {
    s.auto_accept = on;
    settings::set_auto_accept_setting(s.settings, on);
  };
  return set_flag(c, "auto-accept connections", r.enabled, apply,
                  "Auto-accept enabled (connections will not require manual approval)",
                  "Auto-accept disabled (connections will require manual approval)");
}

Reply set_clipboard_sharing_arm(HandlerContext& c, req::SetClipboardSharing r) {
  auto apply = [](DaemonState& s, bool on) {
    settings::set_share_clipboard_setting(s.settings, on);
  };
  return set_flag(c, "clipboard sharing", r.enabled, apply, "Clipboard sharing on",
                  "Clipboard sharing off");
}

Reply set_file_sharing_arm(HandlerContext& c, req::SetFileSharing r) {
  auto apply = [](DaemonState& s, bool on) { settings::set_share_files_setting(s.settings, on); };
  return set_flag(c, "file sharing", r.enabled, apply, "File sharing on", "File sharing off");
}

Reply set_image_files_arm(HandlerContext& c, req::SetImageFiles r) {
  auto apply = [](DaemonState& s, bool on) { settings::set_image_files_setting(s.settings, on); };
  return set_flag(c, "images as files", r.enabled, apply, "Images as files on",
                  "Images as files off");
}

Reply set_keep_network_awake_arm(HandlerContext& c, req::SetKeepNetworkAwake r) {
  auto apply = [](DaemonState& s, bool on) {
    settings::set_keep_network_awake_setting(s.settings, on);
  };
  return set_flag(c, "keeping the network awake", r.enabled, apply, "Keeping the network awake on",
                  "Keeping the network awake off");
}

Reply set_copy_limit_arm(HandlerContext& c, req::SetCopyLimit r) {
  if (r.mb == 0) co_return error_reply("The largest copy has to be at least 1 MB");
  daemon_log().info("UI set the largest copy to {} MB", r.mb);
  {
    auto guard = co_await c.state->write();
    settings::set_copy_limit_setting(guard->settings, r.mb);
    co_await refresh_status(*guard, c.snapshot);
  }
  co_return ok_reply("Copies of files up to " + std::to_string(r.mb) + " MB are shared");
}

Reply trust_server_key_arm(HandlerContext& c, req::TrustServerKey r) {
  std::optional<std::string> saved_address;
  {
    auto guard = co_await c.state->write();
    // The key the user saw in the warning becomes the pin; for any other
    // host the pin is dropped and the next key presented is pinned.
    if (guard->server_key_changed == r.host && guard->server_key_presented) {
      settings::pin_server_key(guard->settings, r.host, *guard->server_key_presented);
    } else {
      settings::forget_known_server(guard->settings, r.host);
    }
    guard->server_key_changed.reset();
    guard->server_key_presented.reset();
    if (const auto* client = std::get_if<settings::RoleClient>(&guard->settings.role)) {
      saved_address = client->address;
    }
    co_await refresh_status(*guard, c.snapshot);
  }
  auto trusted = "The new key of " + r.host + " is trusted from its next connection";
  co_await push_daemon_log(c.state, c.events, "warn", "Network", std::move(trusted));
  auto target = parse_connect_address(saved_address, c.default_port);
  if (!target) co_return ok_reply(std::nullopt);
  // The saved server is reconnected, whichever host the request named.
  auto loop = co_await service::start_client_role(roles_of(c), target->host, target->port,
                                                  service::RoleOrigin::kRequest);
  if (!loop) {
    daemon_log().warn("Could not reconnect to {}:{}: {}", target->host, target->port,
                      loop.error().text());
    co_return ok_reply(std::nullopt);
  }
  co_return ok_reply("Connecting to " + target->host + ":" + std::to_string(target->port));
}

Reply set_input_enabled_arm(HandlerContext& c, req::SetInputEnabled r) {
  daemon_log().info("UI set input forwarding to: {}", bool_text(r.enabled));
  {
    auto guard = co_await c.state->write();
    guard->input_enabled = r.enabled;
    co_await refresh_status(*guard, c.snapshot);
    c.events.send(ev::InputEnabledChanged{r.enabled});
  }
  co_return ok_reply(r.enabled ? "Input enabled - cursor will transition through portals"
                               : "Input disabled - cursor won't transition through portals");
}

Reply toggle_input_enabled_arm(HandlerContext& c, req::ToggleInputEnabled) {
  auto guard = co_await c.state->write();
  guard->input_enabled = !guard->input_enabled;
  const bool now = guard->input_enabled;
  daemon_log().info("UI toggled input forwarding to: {}", bool_text(now));
  auto status = build_daemon_status(*guard);
  co_await store_status(c.snapshot, status);
  c.events.send(ev::InputEnabledChanged{now});
  co_return msg::response::Status{std::move(status)};
}

Reply set_exit_with_parent_arm(HandlerContext&, req::SetExitWithParent r) {
  g_exit_with_parent.exchange(r.enabled);
  daemon_log().info("Exit with parent process: {}", bool_text(r.enabled));
  co_return ok_reply(std::nullopt);
}

}  // namespace velkaro::daemon::control
