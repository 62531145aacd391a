#include "daemon/daemon_state.hpp"

#include <utility>

#include "daemon/settings/topology_store.hpp"

namespace velkaro::daemon {

Result<DaemonState> new_daemon_state(std::string machine_name) {
  auto topology = settings::open_topology_store();
  if (!topology) return fail(topology.error().display());
  DaemonState state;
  state.topology = std::move(*topology);
  state.machine_name = std::move(machine_name);
  state.offers = std::make_shared<files::OfferQueue>();
  // The two watch senders start without receivers; tasks subscribe later.
  return state;
}

}  // namespace velkaro::daemon
