// Any text either reads as a layout whose every display has a finite scale
// and whose map keys equal the displays' ids, or fails with a configuration
// error that names the problem.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/topology/topology_toml.hpp"

using namespace velkaro::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto topology = parse_topology_toml(text);
  if (!topology) {
    if (topology.error().kind() != CoreErrorKind::kConfig) std::abort();
    if (topology.error().reason().empty()) std::abort();
    return 0;
  }
  for (const auto& [id, monitor] : topology->monitors) {
    if (!(id == monitor.id)) std::abort();
    if (!std::isfinite(monitor.scale)) std::abort();
  }
  return 0;
}
