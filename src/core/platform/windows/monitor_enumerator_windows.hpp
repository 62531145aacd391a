#pragma once

// The displays attached to this machine, as Windows enumerates them, with
// their per-monitor scale.

#include "core/platform/platform.hpp"

namespace velkaro::core::platform::windows {

class MonitorEnumeratorWindows final : public MonitorEnumerator {
 public:
  Result<std::vector<PlatformMonitor>> enumerate_monitors() override;
};

}  // namespace velkaro::core::platform::windows
