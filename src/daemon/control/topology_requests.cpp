// The topology editor's requests: each change runs under the write lock,
// refreshes the status, and is then published (saved, sent to the desktop
// program and announced to the peers) with the layout it produced.
#include <optional>
#include <utility>
#include <variant>

#include "daemon/control/arms.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/topology_json.hpp"
#include "daemon/topology/topology_operations.hpp"
#include "daemon/topology/topology_publish.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;
namespace rec = ipc::records;

namespace {

using Operation = std::function<topology::LayoutResult(DaemonState&)>;

// The shape every editing request shares; `prefix` goes in front of a
// refusal's text.
Reply edit_layout(HandlerContext& c, Operation operation, std::string prefix = {}) {
  topology::LayoutResult changed;
  {
    auto guard = co_await c.state->write();
    changed = operation(*guard);
    if (changed) co_await refresh_status(*guard, c.snapshot);
  }
  if (!changed) co_return error_reply(prefix + changed.error().text());
  rec::TopologyData published = *changed;
  co_await topology::publish_topology_change(std::move(published), c.state, c.events);
  co_return msg::response::Topology{std::move(*changed)};
}

std::string position(std::int32_t x, std::int32_t y) {
  return std::to_string(x) + "," + std::to_string(y);
}

}  // namespace

Reply save_topology_arm(HandlerContext& c, req::SaveTopology) {
  daemon_log().info("UI requested topology save");
  Result<void> saved;
  {
    auto guard = co_await c.state->read();
    saved = topology::save_topology_json(*guard);
  }
  if (!saved) co_return error_reply("Failed to save: " + saved.error().text());
  co_return ok_reply("Topology saved");
}

Reply get_topology_arm(HandlerContext& c, req::GetTopology) {
  daemon_log().info("UI requested topology");
  auto guard = co_await c.state->read();
  co_return msg::response::Topology{topology::export_topology(*guard)};
}

Reply refresh_monitors_arm(HandlerContext& c, req::RefreshMonitors) {
  daemon_log().info("UI requested daemon monitor refresh");
  topology::LayoutResult refreshed;
  {
    auto guard = co_await c.state->write();
    refreshed = topology::refresh_local_monitors(*guard, c.make_enumerator);
    if (refreshed) co_await refresh_status(*guard, c.snapshot);
  }
  if (!refreshed) {
    auto entry = "Monitor refresh failed: " + refreshed.error().text();
    co_await push_daemon_log(c.state, c.events, "error", "Topology", std::move(entry));
    co_return error_reply("Failed to refresh monitors: " + refreshed.error().text());
  }
  rec::TopologyData published = *refreshed;
  co_await topology::publish_topology_change(std::move(published), c.state, c.events);
  std::size_t monitors = 0;
  for (const auto& machine : refreshed->machines) {
    if (!machine.is_local) continue;
    monitors = machine.monitors.size();
    break;
  }
  auto entry = "Refreshed local monitors from daemon: " + std::to_string(monitors) + " monitors";
  co_await push_daemon_log(c.state, c.events, "info", "Topology", std::move(entry));
  co_return msg::response::Topology{std::move(*refreshed)};
}

Reply update_monitor_position_arm(HandlerContext& c, req::UpdateMonitorPosition r) {
  daemon_log().info("UI requested monitor move: {} -> {}", r.monitor_id, position(r.x, r.y));
  Operation op = [r](DaemonState& s) {
    return topology::topology_update_monitor_position(s, r.monitor_id, r.x, r.y);
  };
  return edit_layout(c, std::move(op));
}

Reply move_machine_arm(HandlerContext& c, req::MoveMachine r) {
  daemon_log().info("UI requested machine move: {} by {}", r.machine_id, position(r.dx, r.dy));
  Operation op = [r](DaemonState& s) {
    return topology::topology_move_machine(s, r.machine_id, r.dx, r.dy);
  };
  return edit_layout(c, std::move(op));
}

Reply add_connection_arm(HandlerContext& c, req::AddConnection r) {
  daemon_log().info("UI requested connection add");
  Operation op = [r](DaemonState& s) {
    return topology::topology_add_connection(s, r.from_monitor, r.from_edge, r.to_monitor,
                                             r.to_edge);
  };
  return edit_layout(c, std::move(op));
}

Reply remove_connection_arm(HandlerContext& c, req::RemoveConnection r) {
  daemon_log().info("UI requested connection removal");
  Operation op = [r](DaemonState& s) -> topology::LayoutResult {
    return topology::topology_remove_connection(s, r.from_monitor, r.from_edge);
  };
  return edit_layout(c, std::move(op));
}

Reply load_topology_arm(HandlerContext& c, req::LoadTopology) {
  daemon_log().info("UI requested topology load");
  auto* make = &c.make_enumerator;
  Operation op = [make](DaemonState& s) {
    return topology::refresh_monitors_after_load(topology::load_topology_json(s), s, *make);
  };
  return edit_layout(c, std::move(op), "Failed to load: ");
}

Reply forget_machine_arm(HandlerContext& c, req::ForgetMachine r) {
  daemon_log().info("UI asked to forget machine {}", r.machine_id);
  Operation op = [r](DaemonState& s) { return topology::topology_forget_machine(s, r.machine_id); };
  return edit_layout(c, std::move(op));
}

Reply remove_monitor_arm(HandlerContext& c, req::RemoveMonitor r) {
  daemon_log().info("UI asked to remove monitor {}", r.monitor_id);
  topology::LayoutResult removed;
  {
    // The status shows no absent display, so it is not rebuilt here.
    auto guard = co_await c.state->write();
    removed = topology::topology_remove_monitor(*guard, r.monitor_id);
  }
  if (!removed) co_return error_reply(removed.error().text());
  rec::TopologyData published = *removed;
  co_await topology::publish_topology_change(std::move(published), c.state, c.events);
  co_return msg::response::Topology{std::move(*removed)};
}

Reply update_topology_arm(HandlerContext& c, req::UpdateTopology r) {
  daemon_log().info("UI updating topology");
  const auto machines = r.topology.machines.size();
  std::size_t monitors = 0;
  for (const auto& machine : r.topology.machines) monitors += machine.monitors.size();
  const auto connections = r.topology.connections.size();
  std::vector<topology::LayoutAnnouncement> announcements;
  {
    auto guard = co_await c.state->write();
    topology::apply_topology_data(*guard, r.topology);
    co_await refresh_status(*guard, c.snapshot);
    announcements = topology::layout_announcements(*guard, r.topology);
  }
  c.events.send(msg::event::TopologyUpdated{r.topology});
  auto entry = "Applied topology: " + std::to_string(machines) + " machines, " +
               std::to_string(monitors) + " monitors, " + std::to_string(connections) +
               " connections";
  co_await push_daemon_log(c.state, c.events, "info", "Topology", std::move(entry));
  for (auto& a : announcements) a.to.send(std::move(a.message));
  {
    // A client keeps its server's layout only in memory.
    auto guard = co_await c.state->read();
    if (!std::holds_alternative<settings::RoleClient>(guard->settings.role)) {
      if (auto saved = topology::save_topology_json(*guard); !saved) {
        daemon_log().warn("Could not save the layout: {}", saved.error().text());
      }
    }
  }
  co_return ok_reply("Topology updated");
}

}  // namespace velkaro::daemon::control
