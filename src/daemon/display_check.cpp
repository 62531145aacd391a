#include "daemon/display_check.hpp"

namespace velkaro::daemon {

bool DisplayChangeFilter::should_apply(
    const std::vector<core::platform::PlatformMonitor>& listed,
    const std::vector<core::platform::PlatformMonitor>& last_detected) {
  if (listed == last_detected) {
    candidate_.reset();
    return false;
  }
  if (candidate_ == listed) {
    candidate_.reset();
    return true;
  }
  candidate_ = listed;
  return false;
}

}  // namespace velkaro::daemon
