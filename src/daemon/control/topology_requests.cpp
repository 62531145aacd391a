// The topology editor's requests.
#include <utility>

#include "daemon/control/arms.hpp"
#include "daemon/seams.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;

namespace {

constexpr const char* kNoEditor = "The topology editor is not available in this build";

Reply no_editor() { co_return error_reply(kNoEditor); }

}  // namespace

Reply save_topology_arm(HandlerContext&, req::SaveTopology) { return no_editor(); }

Reply get_topology_arm(HandlerContext& c, req::GetTopology) {
  handler_log().info("UI requested topology");
  auto guard = co_await c.state->read();
  co_return msg::response::Topology{export_topology(*guard)};
}

Reply refresh_monitors_arm(HandlerContext&, req::RefreshMonitors) { return no_editor(); }
Reply update_monitor_position_arm(HandlerContext&, req::UpdateMonitorPosition) {
  return no_editor();
}
Reply move_machine_arm(HandlerContext&, req::MoveMachine) { return no_editor(); }
Reply add_connection_arm(HandlerContext&, req::AddConnection) { return no_editor(); }
Reply remove_connection_arm(HandlerContext&, req::RemoveConnection) { return no_editor(); }
Reply load_topology_arm(HandlerContext&, req::LoadTopology) { return no_editor(); }
Reply update_topology_arm(HandlerContext&, req::UpdateTopology) { return no_editor(); }
Reply forget_machine_arm(HandlerContext&, req::ForgetMachine) { return no_editor(); }
Reply remove_monitor_arm(HandlerContext&, req::RemoveMonitor) { return no_editor(); }

}  // namespace velkaro::daemon::control
