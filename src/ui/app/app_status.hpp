#pragma once

// The two synchronous commands that answer from the shared state alone.

#include <cstdint>
#include <string>

#include "ipc/json/record.hpp"
#include "ui/app/app_state.hpp"
#include "ui/control/frontend_topology.hpp"

namespace velkaro::ui::app {

struct StatusSummary {
  bool is_capturing = false;
  std::string active_machine;
  std::uint64_t connected_count = 0;  // machines whose status is exactly "connected"
  friend bool operator==(const StatusSummary&, const StatusSummary&) = default;
};

StatusSummary get_status(const AppState& state);
// A copy of the last layout received.
FrontendTopology get_topology(const AppState& state);

// {"isCapturing":…,"activeMachine":…,"connectedCount":…}
std::string status_summary_json(const StatusSummary& summary);

}  // namespace velkaro::ui::app

namespace velkaro::ipc::json {

template <>
struct RecordTraits<ui::app::StatusSummary> {
  using R = ui::app::StatusSummary;
  static constexpr std::string_view kExpected = "struct StatusSummary";
  static constexpr auto kFields = std::tuple{required("isCapturing", &R::is_capturing),
                                             required("activeMachine", &R::active_machine),
                                             required("connectedCount", &R::connected_count)};
};

}  // namespace velkaro::ipc::json
