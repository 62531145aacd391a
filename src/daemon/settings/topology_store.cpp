#include "daemon/settings/topology_store.hpp"

#include <system_error>
#include <utility>

#include "core/topology/topology_toml.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/user_dirs.hpp"

namespace velkaro::daemon::settings {

std::expected<TopologyStore, core::CoreError> open_topology_store() {
  auto config = runtime::config_dir();
  if (!config || !runtime::user_cache_root()) {
    return std::unexpected(core::CoreError::config("Could not determine config directory"));
  }
  TopologyStore store;
  store.toml_path = *config / "kvm" / "config" / "topology.toml";
  return store;
}

std::expected<void, core::CoreError> load_topology_toml(TopologyStore& store) {
  std::error_code ec;
  const auto status = std::filesystem::status(store.toml_path, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  auto text = runtime::read_file(store.toml_path);
  if (!text) return std::unexpected(core::CoreError::io(text.error().text()));
  auto topology = core::parse_topology_toml(*text);
  if (!topology) return std::unexpected(std::move(topology.error()));
  static_cast<core::Topology&>(store) = std::move(*topology);
  return {};
}

}  // namespace velkaro::daemon::settings
