#pragma once

// A daemon state for the layout tests, with its files in a temporary folder.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_home.hpp"
#include "daemon/daemon_state.hpp"
#include "fake_platform.hpp"
#include "ipc/records/topology_records.hpp"

namespace velkaro::daemon::testing {

inline core::platform::PlatformMonitor display(std::string path, std::int32_t x, std::int32_t y,
                                               bool primary = false) {
  core::platform::PlatformMonitor m;
  m.id = path;
  m.name = path.substr(path.rfind('\\') + 1);
  m.x = x;
  m.y = y;
  m.width = 1920;
  m.height = 1080;
  m.scale = 1.0;
  m.is_primary = primary;
  return m;
}

inline const std::string kDisplay1 = "\\\\.\\DISPLAY1";
inline const std::string kDisplay2 = "\\\\.\\DISPLAY2";

// Two displays side by side, the first one primary.
inline std::vector<core::platform::PlatformMonitor> two_displays() {
  return {display(kDisplay1, 0, 0, true), display(kDisplay2, 1920, 0)};
}

// A factory of scripted enumerators that all answer `answer`.
inline auto scripted(fakes::ScriptedEnumerator::Answer answer) {
  return [answer]() -> Result<std::unique_ptr<core::platform::MonitorEnumerator>> {
    return std::make_unique<fakes::ScriptedEnumerator>(
        std::deque<fakes::ScriptedEnumerator::Answer>{answer});
  };
}

inline DaemonState new_state() {
  auto state = new_daemon_state("desk");
  if (!state) throw std::runtime_error(state.error().text());
  return std::move(*state);
}

// A 1920x1080 display record named "screen <id>" of `machine` at (x, 0).
inline ipc::records::TopologyMonitor screen(std::string id, std::string machine, std::int32_t x) {
  return ipc::records::TopologyMonitor{id,  "screen " + id, machine,      x,    0, 1920, 1080,
                                       1.0, false,          std::nullopt, false};
}

}  // namespace velkaro::daemon::testing
