#pragma once

// The hand-written layout file topology.toml: the working topology written
// out field by field. Reading is strict (integers where integers belong,
// every field present, variant names exact) and all or nothing.

#include <string_view>

#include "core/core_error.hpp"
#include "core/topology/topology.hpp"
#include "runtime/expected_fallback.hpp"

namespace velkaro::core {

// The topology the text describes, or a configuration error
// "Failed to parse config: <what is wrong> at line L column C". A scale that
// is not a finite number is read as 1.0.
std::expected<Topology, CoreError> parse_topology_toml(std::string_view text);

}  // namespace velkaro::core
