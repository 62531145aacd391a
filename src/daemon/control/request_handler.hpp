#pragma once
// The one task that carries out control requests, one at a time in the
// order they were queued, and the dispatcher that turns one request into
// its one reply. Roles, settings and the topology change only here (and in
// the role tasks this starts), so two requests never change them at once.

#include <cstdint>
#include <functional>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/platform/running_apps.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/local_displays.hpp"
#include "daemon/service/role_bodies.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "ipc/messages/ipc_request.hpp"
#include "ipc/messages/ipc_response.hpp"
#include "ipc/server/ipc_server.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::control {

struct HandlerContext {
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  std::uint16_t default_port = 24900;
  // Ends the process after the reply to a shutdown request could leave.
  std::function<void(asio::any_io_executor)> shut_down;
  // Makes the enumerator of this machine's displays.
  input::MonitorEnumeratorFactory make_enumerator = core::platform::platform_monitor_enumerator;
  // Lists the applications with a window; runs on the blocking pool.
  std::function<std::vector<core::platform::AppInfo>()> list_apps;
  // What the roles run, and the set their tasks belong to (none: each task
  // runs on its own).
  service::RoleBodies role_bodies = service::built_role_bodies();
  std::shared_ptr<runtime::TaskSet> tasks;
};

// A context whose application list is the platform's; the daemon gives it
// its shutdown.
HandlerContext daemon_handler_context(SharedState state, EventSender events,
                                      StatusSnapshot snapshot, std::uint16_t default_port);

// Takes one envelope at a time and sends its reply; ends when the queue
// closes. A reply whose connection has gone is dropped.
asio::awaitable<void> run_ipc_request_handler(ipc::server::RequestReceiver requests,
                                              HandlerContext& context);

// Carries out one request; every failure is a reply or a log line.
asio::awaitable<ipc::messages::IpcResponse> handle_ipc_request(ipc::messages::IpcRequest request,
                                                               HandlerContext& context);

}  // namespace velkaro::daemon::control
