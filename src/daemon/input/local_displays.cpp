#include "daemon/input/local_displays.hpp"

#include <cmath>

#include "daemon/input/input_log.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::input {

void sanitise_display_scales(std::vector<core::platform::PlatformMonitor>& monitors) {
  for (auto& m : monitors) {
    if (std::isfinite(m.scale)) continue;
    input_log().debug("Display {} reported a scale that is not a number; using 1.0", m.id);
    m.scale = 1.0;
  }
}

std::vector<core::platform::PlatformMonitor> list_local_displays(
    core::platform::MonitorEnumerator* enumerator) {
  if (!enumerator) return {};
  auto monitors = enumerator->enumerate_monitors();
  if (!monitors) {
    input_log().debug("No displays listed: {}", monitors.error().text());
    return {};
  }
  sanitise_display_scales(*monitors);
  return std::move(*monitors);
}

Result<std::vector<core::platform::PlatformMonitor>> list_displays_once(
    const MonitorEnumeratorFactory& make_enumerator) {
  auto enumerator = make_enumerator();
  if (!enumerator) return fail(std::move(enumerator).error());
  auto monitors = (*enumerator)->enumerate_monitors();
  if (!monitors) return fail(std::move(monitors).error());
  sanitise_display_scales(*monitors);
  return std::move(*monitors);
}

}  // namespace velkaro::daemon::input
