#include "daemon/service/client_topology.hpp"

#include <optional>
#include <utility>

#include "core/topology/topology_conversion.hpp"
#include "daemon/topology/layout_state.hpp"

namespace velkaro::daemon::service {

asio::awaitable<void> broadcast_topology_to_clients(SharedState state) {
  std::optional<runtime::BroadcastSender<core::protocol::Message>> sender;
  ipc::records::TopologyData layout;
  {
    auto guard = co_await state->read();
    if (!guard->role_sender) co_return;
    sender = *guard->role_sender;
    layout = topology::export_topology(*guard);
  }
  auto snapshot = core::topology_snapshot_from_data(layout);
  sender->send(core::protocol::TopologyUpdateMessage{std::move(snapshot)});
}

}  // namespace velkaro::daemon::service
