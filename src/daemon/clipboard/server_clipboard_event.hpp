#pragma once

// The items of the server clipboard task's queue: who has the input now,
// clipboards the clients sent, clients that left and notices they relayed.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/ids.hpp"

namespace velkaro::daemon::clipboard {

// The machine that receives input changed (0 is this machine).
struct ActiveMachineChanged {
  core::MachineId previous = 0;
  core::MachineId current = 0;
  friend bool operator==(const ActiveMachineChanged&, const ActiveMachineChanged&) = default;
};

// A client's reassembled clipboard.
struct ReceivedFrom {
  std::vector<std::uint8_t> content;
  core::MachineId machine = 0;
  friend bool operator==(const ReceivedFrom&, const ReceivedFrom&) = default;
};

// A client's session on this server ended.
struct MachineLeft {
  core::MachineId machine = 0;
  friend bool operator==(const MachineLeft&, const MachineLeft&) = default;
};

// A notice a client sent, to be shown where the user works.
struct RelayNotice {
  std::string title;
  std::string body;
  friend bool operator==(const RelayNotice&, const RelayNotice&) = default;
};

using ServerClipboardEvent =
    std::variant<ActiveMachineChanged, ReceivedFrom, MachineLeft, RelayNotice>;

}  // namespace velkaro::daemon::clipboard
