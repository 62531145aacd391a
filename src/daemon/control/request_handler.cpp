#include "daemon/control/request_handler.hpp"

#include <utility>

#include <asio/this_coro.hpp>

#include "daemon/control/arms.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/status.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;

IpcResponse ok_reply(std::optional<std::string> message) {
  return msg::response::Ok{std::move(message)};
}

IpcResponse error_reply(std::string message) { return msg::response::Error{std::move(message)}; }

namespace {

// Picks the arm of a request. Not a coroutine itself: each arm owns its
// request and refers only to the context, which outlives the call.
struct ArmFor {
  HandlerContext& c;

  Reply operator()(req::GetStatus) const { return status_reply(c); }
  Reply operator()(req::Ping) const { return pong_reply(); }
  Reply operator()(req::StartServer r) const { return start_server_arm(c, r); }
  Reply operator()(req::StopServer r) const { return stop_server_arm(c, r); }
  Reply operator()(req::Resume r) const { return resume_arm(c, r); }
  Reply operator()(req::Stop r) const { return stop_arm(c, r); }
  Reply operator()(req::Connect r) const { return connect_arm(c, std::move(r)); }
  Reply operator()(req::Disconnect r) const { return disconnect_arm(c, std::move(r)); }
  Reply operator()(req::Shutdown r) const { return shutdown_arm(c, r); }
  Reply operator()(req::AcceptConnection r) const { return accept_connection_arm(c, std::move(r)); }
  Reply operator()(req::RejectConnection r) const { return reject_connection_arm(c, std::move(r)); }
  Reply operator()(req::SetAutoAccept r) const { return set_auto_accept_arm(c, r); }
  Reply operator()(req::SetClipboardSharing r) const { return set_clipboard_sharing_arm(c, r); }
  Reply operator()(req::SetFileSharing r) const { return set_file_sharing_arm(c, r); }
  Reply operator()(req::SetImageFiles r) const { return set_image_files_arm(c, r); }
  Reply operator()(req::SetCopyLimit r) const { return set_copy_limit_arm(c, r); }
  Reply operator()(req::SetKeepNetworkAwake r) const { return set_keep_network_awake_arm(c, r); }
  Reply operator()(req::TrustServerKey r) const { return trust_server_key_arm(c, std::move(r)); }
  Reply operator()(req::SetInputEnabled r) const { return set_input_enabled_arm(c, r); }
  Reply operator()(req::ToggleInputEnabled r) const { return toggle_input_enabled_arm(c, r); }
  Reply operator()(req::SetExitWithParent r) const { return set_exit_with_parent_arm(c, r); }
  Reply operator()(req::StartDiscovery r) const { return start_discovery_arm(c, r); }
  Reply operator()(req::StopDiscovery r) const { return stop_discovery_arm(c, r); }
  Reply operator()(req::SaveTopology r) const { return save_topology_arm(c, r); }
  Reply operator()(req::GetTopology r) const { return get_topology_arm(c, r); }
  Reply operator()(req::RefreshMonitors r) const { return refresh_monitors_arm(c, r); }
  Reply operator()(req::UpdateMonitorPosition r) const {
    return update_monitor_position_arm(c, std::move(r));
  }
  Reply operator()(req::MoveMachine r) const { return move_machine_arm(c, std::move(r)); }
  Reply operator()(req::AddConnection r) const { return add_connection_arm(c, std::move(r)); }
  Reply operator()(req::RemoveConnection r) const { return remove_connection_arm(c, std::move(r)); }
  Reply operator()(req::LoadTopology r) const { return load_topology_arm(c, r); }
  Reply operator()(req::UpdateTopology r) const { return update_topology_arm(c, std::move(r)); }
  Reply operator()(req::ForgetMachine r) const { return forget_machine_arm(c, std::move(r)); }
  Reply operator()(req::RemoveMonitor r) const { return remove_monitor_arm(c, std::move(r)); }
  Reply operator()(req::GetLogs r) const { return get_logs_arm(c, r); }
  Reply operator()(req::ClearLogs r) const { return clear_logs_arm(c, r); }
  Reply operator()(req::GetFinderExtension r) const { return get_finder_extension_arm(c, r); }
  Reply operator()(req::SetPointerApps r) const { return set_pointer_apps_arm(c, std::move(r)); }
  Reply operator()(req::SetShortcuts r) const { return set_shortcuts_arm(c, std::move(r)); }
  Reply operator()(req::GetRunningApps r) const { return get_running_apps_arm(c, r); }

  // The connections answer these two themselves; answered the same way here
  // for a caller that passes them anyway.
  static Reply status_reply(HandlerContext& c) {
    auto guard = co_await c.snapshot->read();
    co_return msg::response::Status{*guard};
  }
  static Reply pong_reply() { co_return msg::response::Pong{}; }
};

}  // namespace

HandlerContext daemon_handler_context(SharedState state, EventSender events,
                                      StatusSnapshot snapshot, std::uint16_t default_port) {
  HandlerContext c;
  c.state = std::move(state);
  c.events = std::move(events);
  c.snapshot = std::move(snapshot);
  c.default_port = default_port;
  c.list_apps = [] { return core::platform::list_running_apps(); };
  return c;
}

asio::awaitable<void> run_ipc_request_handler(ipc::server::RequestReceiver requests,
                                              HandlerContext& context) {
  for (;;) {
    auto envelope = co_await requests.receive();
    if (!envelope) co_return;
    auto reply = co_await handle_ipc_request(std::move(envelope->request), context);
    // A connection that has gone no longer wants it; the effects stay.
    envelope->reply.send(std::move(reply));
  }
}

asio::awaitable<IpcResponse> handle_ipc_request(msg::IpcRequest request, HandlerContext& context) {
  auto arm = std::visit(ArmFor{context}, std::move(request));
  co_return co_await std::move(arm);
}

}  // namespace velkaro::daemon::control
