#include "daemon/topology/topology_publish.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "daemon/daemon_log.hpp"
#include "daemon/topology/layout_state.hpp"
#include "daemon/topology/topology_json.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::topology {

asio::awaitable<void> publish_topology_change(ipc::records::TopologyData layout, SharedState state,
                                              EventSender events) {
  std::vector<LayoutAnnouncement> announcements;
  {
    auto guard = co_await state->read();
    if (!std::holds_alternative<settings::RoleClient>(guard->settings.role)) {
      if (auto saved = save_topology_json(*guard); !saved) {
        daemon_log().warn("Could not save the layout: {}", saved.error().text());
      }
    }
    announcements = layout_announcements(*guard, layout);
  }
  events.send(ipc::messages::IpcEvent{ipc::messages::event::TopologyUpdated{std::move(layout)}});
  for (auto& a : announcements) a.to.send(std::move(a.message));
}

}  // namespace velkaro::daemon::topology
