#include "daemon/topology/saved_layout.hpp"

#include "daemon/daemon_log.hpp"
#include "daemon/settings/topology_store.hpp"
#include "daemon/topology/topology_json.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::topology {

void load_saved_layout(DaemonState& state) {
  auto& log = daemon_log();
  auto loaded = load_topology_json(state);
  if (loaded) return;
  log.debug("Could not load UI topology config: {}", loaded.error().text());
  if (auto toml = settings::load_topology_toml(state.topology); !toml) {
    log.warn("Could not load topology config: {}", toml.error().display());
  }
}

}  // namespace velkaro::daemon::topology
