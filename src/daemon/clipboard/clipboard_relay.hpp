#pragma once
// The server's record of the group's newest clipboard: which generation it
// is, which machine already has which generation, and who has the input.
// Each new clipboard goes once to every machine that receives the input,
// never back to the machine it came from.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/ids.hpp"

namespace velkaro::daemon::clipboard {

using SharedContent = std::shared_ptr<const std::vector<std::uint8_t>>;

// One clipboard to hand to one machine (0 is the server itself).
struct ClipboardDelivery {
  SharedContent content;
  core::MachineId machine = 0;
  std::uint64_t generation = 0;
};

struct ClipboardRelay {
  SharedContent latest;          // none before the first clipboard
  std::uint64_t generation = 0;  // 1 with the first clipboard
  // The generation each machine has; the source of a clipboard has it.
  std::unordered_map<core::MachineId, std::uint64_t> delivered;
  core::MachineId active = 0;  // the machine that receives input
};

// Makes `content` from machine `from` the newest clipboard. The machine with
// the input gets it at once, unless it is the source.
std::optional<ClipboardDelivery> set_latest_clipboard(ClipboardRelay& relay, core::MachineId from,
                                                      SharedContent content);

// The newest clipboard for machine `m`, unless it has it already; `m` counts
// as served from here on, whether the send then works or not.
std::optional<ClipboardDelivery> take_clipboard_for(ClipboardRelay& relay, core::MachineId m);

}  // namespace velkaro::daemon::clipboard
