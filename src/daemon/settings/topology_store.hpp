#pragma once

// The daemon's working topology together with the path of the hand-written
// layout file topology.toml, which is read once at start-up when there is
// no saved layout.

#include <filesystem>

#include "core/core_error.hpp"
#include "core/topology/topology.hpp"
#include "runtime/expected_fallback.hpp"

namespace velkaro::daemon::settings {

// The store is the working topology (what pointer crossing and the layout
// operations use) plus where its file lies.
struct TopologyStore : core::Topology {
  std::filesystem::path toml_path;
};

// An empty topology and the path <config folder>/kvm/config/topology.toml.
// Fails with the configuration error "Could not determine config directory"
// when the user's configuration or cache folder is unknown.
std::expected<TopologyStore, core::CoreError> open_topology_store();

// Replaces the store's topology by the file's content. No file (or no
// access to its attributes) is success and changes nothing; a file that
// cannot be read, is not UTF-8 or does not describe a topology is an error
// and changes nothing either.
std::expected<void, core::CoreError> load_topology_toml(TopologyStore& store);

}  // namespace velkaro::daemon::settings
