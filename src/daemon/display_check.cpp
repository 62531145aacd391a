#include "daemon/display_check.hpp"

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "daemon/daemon_log.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/topology_publish.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon {

namespace {

using core::platform::PlatformMonitor;

// One listing on the blocking pool. A job that throws has not finished; its
// reason comes back as the error.
asio::awaitable<std::expected<Result<std::vector<PlatformMonitor>>, std::string>> list_on_pool(
    const input::MonitorEnumeratorFactory& make_enumerator) {
  auto job = [factory = &make_enumerator] { return input::list_displays_once(*factory); };
  using Outcome = std::expected<Result<std::vector<PlatformMonitor>>, std::string>;
  try {
    auto listed = co_await runtime::run_blocking(std::move(job));
    co_return Outcome(std::in_place, std::move(listed));
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  } catch (...) {
    co_return std::unexpected(std::string("unknown fault"));
  }
}

}  // namespace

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

asio::awaitable<void> run_display_check(SharedState state, EventSender events,
                                        StatusSnapshot snapshot, DisplayCheckParts parts) {
  auto& log = daemon_log();
  DisplayChangeFilter filter;
  for (;;) {
    co_await parts.clock->sleep_for(kDisplayCheckPeriod);

    auto outcome = co_await list_on_pool(parts.make_enumerator);
    if (!outcome) {
      log.debug("Monitor check did not finish: {}", outcome.error());
      continue;
    }
    if (!*outcome) {
      log.debug("Monitor check failed: {}", outcome->error().text());
      continue;
    }
    std::vector<PlatformMonitor> listed = std::move(**outcome);
    if (listed.empty()) continue;

    bool apply = false;
    {
      auto guard = co_await state->read();
      apply = filter.should_apply(listed, guard->local_displays);
    }
    if (!apply) continue;

    ipc::records::TopologyData merged;
    {
      auto guard = co_await state->write();
      // Another path may have merged the same list meanwhile.
      if (guard->local_displays == listed) continue;
      merged = parts.merge(*guard, listed);
      co_await store_status(snapshot, build_daemon_status(*guard));
    }
    co_await parts.publish(state, events, std::move(merged));
    co_await push_daemon_log(state, events, "info", "Topology",
                             fmt::format("The displays changed; {} detected", listed.size()));
  }
}

asio::awaitable<void> monitor_check_task(SharedState state, EventSender events,
                                         StatusSnapshot snapshot) {
  DisplayCheckParts parts;
  parts.make_enumerator = core::platform::platform_monitor_enumerator;
  parts.merge = [](DaemonState& s, std::vector<PlatformMonitor> listed) {
    return topology::merge_local_monitors(s, std::move(listed));
  };
  parts.publish = [](SharedState s, EventSender e,
                     ipc::records::TopologyData layout) -> asio::awaitable<void> {
    co_await topology::publish_topology_change(std::move(layout), std::move(s), std::move(e));
  };
  co_await run_display_check(std::move(state), std::move(events), std::move(snapshot),
                             std::move(parts));
}

}  // namespace velkaro::daemon
