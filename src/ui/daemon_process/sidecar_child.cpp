#include "ui/daemon_process/sidecar_child.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ui/app/app_log.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/shell/process_job.hpp"

namespace velkaro::ui::daemon_process {

std::uint32_t job_limit_flags_for(app::DaemonLifecycleMode mode) {
  return mode == app::DaemonLifecycleMode::kShutdownWithApp ? shell::kKillOnJobClose : 0;
}

namespace {

#ifdef _WIN32
// A new job with the mode's limits, holding the child.
Result<shell::ProcessJob> job_for(const shell::ChildProcess& child, app::DaemonLifecycleMode mode) {
  auto job = shell::create_process_job(job_limit_flags_for(mode));
  if (!job) return job;
  if (auto assigned = shell::assign_to_job(*job, child); !assigned) {
    return fail(assigned.error());  // the new job closes here
  }
  return job;
}
#endif

}  // namespace

void tie_daemon_to_app(const DaemonApp& app, shell::ChildProcess child) {
  const auto mode = lifecycle_mode(app);
#ifdef _WIN32
  if (auto job = job_for(child, mode)) {
    // The job held before closes outside the lock; under kill on job close
    // that ends a process still in it.
    auto older = app.state.sidecar_job.with([&](std::optional<shell::ProcessJob>& held) {
      return std::exchange(held, std::move(*job));
    });
  } else {
    app::app_log()->error(fmt::runtime(kTieFailedText), job.error().text());
  }
#else
  (void)mode;
#endif
  // Started suspended so that it is in its job before it runs anything.
  (void)child.resume();
  auto older = app.state.sidecar_child.with([&](std::optional<shell::ChildProcess>& held) {
    return std::exchange(held, std::move(child));
  });
  if (older) (void)older->kill();
}

void kill_daemon_sidecar(const DaemonApp& app) {
  auto held = app.state.sidecar_child.with(
      [](std::optional<shell::ChildProcess>& child) { return std::exchange(child, std::nullopt); });
  if (held) (void)held->kill();
}

app::DaemonLifecycleMode lifecycle_mode(const DaemonApp& app) {
  return app.state.daemon_lifecycle.get();
}

bool daemon_stops_with_app(const DaemonApp& app) {
  return lifecycle_mode(app) == app::DaemonLifecycleMode::kShutdownWithApp;
}

}  // namespace velkaro::ui::daemon_process
