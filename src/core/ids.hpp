#pragma once

// Identifiers of machines and displays in the working topology.

#include <compare>
#include <cstdint>
#include <functional>

namespace velkaro::core {

// Names one machine; 0 is always this machine.
using MachineId = std::uint64_t;
inline constexpr MachineId kLocalMachine = 0;

// Names one display; unique within a topology.
struct MonitorId {
  std::uint64_t value = 0;
  friend constexpr auto operator<=>(MonitorId, MonitorId) = default;
};

}  // namespace velkaro::core

template <>
struct std::hash<velkaro::core::MonitorId> {
  std::size_t operator()(velkaro::core::MonitorId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
