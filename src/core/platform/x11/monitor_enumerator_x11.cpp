#include "core/platform/x11/monitor_enumerator_x11.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include <X11/extensions/Xrandr.h>

#include "core/platform/x11/connection_x11.hpp"

namespace velkaro::core::platform::x11 {
namespace {

struct Published {
  std::mutex mu;
  std::atomic<std::uint64_t> generation{0};
  PublishedMonitors value;
};

Published& published() {
  static Published p;
  return p;
}

void publish(Display* d, const std::vector<PlatformMonitor>& monitors) {
  auto& p = published();
  std::lock_guard lock(p.mu);
  p.value.generation += 1;
  p.value.display = DisplayString(d);
  p.value.monitors = monitors;
  p.generation.store(p.value.generation, std::memory_order_release);
}

}  // namespace

std::uint64_t published_generation() {
  return published().generation.load(std::memory_order_acquire);
}

PublishedMonitors published_monitors() {
  auto& p = published();
  std::lock_guard lock(p.mu);
  return p.value;
}

Result<std::vector<PlatformMonitor>> list_monitors(Display* d) {
  std::vector<PlatformMonitor> out;
  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(d, &event_base, &error_base)) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (m.width <= 0 || m.height <= 0) continue;
      std::string name;
      if (char* atom_name = m.name != None ? XGetAtomName(d, m.name) : nullptr) {
        name = atom_name;
        XFree(atom_name);
      }
      if (name.empty()) name = "monitor-" + std::to_string(i);
      PlatformMonitor pm;
      pm.id = name;
      pm.name = name;
      pm.device_name = name;
      pm.scale = 1.0;
      pm.x = m.x;
      pm.y = m.y;
      pm.width = static_cast<std::uint32_t>(m.width);
      pm.height = static_cast<std::uint32_t>(m.height);
      pm.is_primary = m.primary != 0;
      out.push_back(std::move(pm));
    }
    if (monitors) XRRFreeMonitors(monitors);
  }
  if (out.empty()) return fail(platform_error("The X server lists no display"));
  return out;
}

Result<std::vector<PlatformMonitor>> MonitorEnumeratorX11::enumerate_monitors() {
  auto d = open_display();
  if (!d) return fail(std::move(d).error());
  auto listed = list_monitors(d->get());
  if (listed) publish(d->get(), *listed);
  return listed;
}

}  // namespace velkaro::core::platform::x11
