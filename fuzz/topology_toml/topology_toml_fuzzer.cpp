// Any text either reads as a layout whose every display has a finite scale
// (the file's key of a display and its `id` are both taken as written, so
// they may differ), or fails: with the reading
// error "stream did not contain valid UTF-8" when it is not UTF-8, else with
// a configuration error that names the problem.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/topology/topology_toml.hpp"
#include "runtime/utf8.hpp"

using namespace velkaro::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto topology = parse_topology_toml(text);
  if (!topology) {
    if (!velkaro::runtime::is_valid_utf8(text)) {
      if (topology.error().kind() != CoreErrorKind::kIo) std::abort();
      if (topology.error().reason() != "stream did not contain valid UTF-8") std::abort();
      return 0;
    }
    if (topology.error().kind() != CoreErrorKind::kConfig) std::abort();
    if (topology.error().reason().empty()) std::abort();
    return 0;
  }
  for (const auto& entry : topology->monitors) {
    if (!std::isfinite(entry.second.scale)) std::abort();
  }
  return 0;
}
