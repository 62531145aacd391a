#include "ui/app/app_status.hpp"

#include <algorithm>

namespace velkaro::ui::app {

StatusSummary get_status(const AppState& state) {
  const auto connected = state.topology_cache.with([](const FrontendTopology& t) {
    return std::count_if(t.machines.begin(), t.machines.end(),
                         [](const FrontendMachine& m) { return m.status == "connected"; });
  });
  StatusSummary summary;
  summary.is_capturing = state.capture_enabled.load();
  summary.active_machine = state.active_machine;
  summary.connected_count = static_cast<std::uint64_t>(connected);
  return summary;
}

FrontendTopology get_topology(const AppState& state) { return state.topology_cache.get(); }

std::string status_summary_json(const StatusSummary& summary) {
  std::string out;
  ipc::json::Writer w(out);
  ipc::json::write_record(w, summary);
  return out;
}

}  // namespace velkaro::ui::app
