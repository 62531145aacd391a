#pragma once

// How the text identifiers of the control form become the numbers of the
// working topology, and the edge names of the control form.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ids.hpp"
#include "core/topology/monitor.hpp"

namespace velkaro::core {

// Machine text identifiers of connected machines and their numbers.
using KnownMachineIds = std::unordered_map<std::string, MachineId>;

// FNV-1a 64 over the text's bytes; a hash of 0 becomes 1, so the result
// never names this machine. The empty text gives the offset basis.
std::uint64_t text_id_hash(std::string_view text);

// "local" is 0; "machine-<decimal>" is that number when it fits in 64 bits;
// then a known machine's number; otherwise the text's hash.
MachineId resolve_machine_id(std::string_view text, const KnownMachineIds& known);

// "left", "right" and "bottom" name those sides; every other text (also
// "Left" or "") is the top edge.
EdgeSide edge_side_from_name(std::string_view name);

// "top", "bottom", "left" or "right".
std::string_view edge_name(EdgeSide side);

}  // namespace velkaro::core
