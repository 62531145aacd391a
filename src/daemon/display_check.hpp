#pragma once

// The local display check: every 2 s the daemon lists this machine's
// displays again, and a changed list that two checks in a row report is
// merged into the topology, published and noted in the log ring. A display
// that flickers is never applied; a list that returns to the known one
// clears the pending change.

#include <chrono>
#include <optional>
#include <vector>

#include "core/platform/platform_monitor.hpp"

namespace velkaro::daemon {

inline constexpr std::chrono::seconds kDisplayCheckPeriod{2};

// The change seen once and not yet applied. Lists compare in order, every
// field of every record.
class DisplayChangeFilter {
 public:
  // Feeds one non-empty listing, given the displays last merged into the
  // topology; true when the listing is to be applied now.
  bool should_apply(const std::vector<core::platform::PlatformMonitor>& listed,
                    const std::vector<core::platform::PlatformMonitor>& last_detected);

  const std::optional<std::vector<core::platform::PlatformMonitor>>& candidate() const {
    return candidate_;
  }

 private:
  std::optional<std::vector<core::platform::PlatformMonitor>> candidate_;
};

}  // namespace velkaro::daemon
