#include "daemon/input/local_displays.hpp"

#include <cmath>

#include "runtime/logging.hpp"

namespace velkaro::daemon::input {

std::vector<core::platform::PlatformMonitor> list_local_displays(
    core::platform::MonitorEnumerator* enumerator) {
  static auto log = runtime::make_module_logger("velkaro_daemon::input");
  if (!enumerator) return {};
  auto monitors = enumerator->enumerate_monitors();
  if (!monitors) {
    log->debug("No displays listed: {}", monitors.error().text());
    return {};
  }
  for (auto& m : *monitors) {
    if (!std::isfinite(m.scale)) {
      log->debug("Display {} reported a scale that is not a number; using 1.0", m.id);
      m.scale = 1.0;
    }
  }
  return std::move(*monitors);
}

}  // namespace velkaro::daemon::input
