#include "ui/daemon_process/ensure_daemon.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "ipc/client/ipc_client.hpp"
#include "ipc/client/port_probe.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/runtime.hpp"
#include "ui/app/app_log.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/control/within_limit.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/daemon_process/sidecar_output.hpp"
#include "ui/updates/policy_actions.hpp"

namespace velkaro::ui::daemon_process {

namespace {

bool child_held(const DaemonApp& app) {
  return app.state.sidecar_child.with(
      [](const std::optional<shell::ChildProcess>& child) { return child.has_value(); });
}

// Starts the sidecar child with `args`, ties it to this program and starts
// the task that copies its output. Fails with the text for the user.
asio::awaitable<Result<void>> start_sidecar(const DaemonApp& app, std::vector<std::string> args) {
  auto command = app.sidecar.command(kSidecarName);
  if (!command) {
    co_return fail(emit_daemon_error(
        app, fmt::format(fmt::runtime(kCreateCommandText), command.error().text()) +
                 std::string(kCreateCommandHint)));
  }
  command->args = std::move(args);
#ifndef _WIN32
  // Linux has no job objects: the daemon itself watches this program.
  if (daemon_stops_with_app(app)) command->args.emplace_back(kExitWithParentArg);
#endif
  // Suspended on Windows until it is in its job.
  auto spawned = shell::spawn_child(*command, shell::ChildStart::kSuspended);
  if (!spawned) {
    co_return fail(emit_daemon_error(
        app, fmt::format(fmt::runtime(kSpawnText), spawned.error().text()) +
                 fmt::format(fmt::runtime(kSpawnHint), command->program.parent_path().string())));
  }
  const auto pid = spawned->child.pid();
  app::app_log()->info(kSpawnedText);
  tie_daemon_to_app(app, std::move(spawned->child));
  runtime::spawn(co_await asio::this_coro::executor,
                 sidecar_output_task(app, std::move(spawned->events), pid), "daemon output");
  co_return Result<void>{};
}

// Waits for the started or starting child to open its control port.
asio::awaitable<Result<void>> wait_for_start(const DaemonApp& app) {
  auto& clock = app.clock();
  const auto deadline = clock.now() + app.limits.start_wait;
  for (;;) {
    if (co_await probe_control_port(app)) {
      app::app_log()->info(kStartedText);
      co_return Result<void>{};
    }
    if (!child_held(app))
      co_return fail(emit_daemon_error(app, std::string(kExitedDuringStartText)));
    if (clock.now() >= deadline) {
      co_return fail(emit_daemon_error(app, std::string(kStartTimeoutText)));
    }
    co_await clock.sleep_for(app.limits.start_probe);
  }
}

}  // namespace

Error emit_daemon_error(const DaemonApp& app, std::string text) {
  app::app_log()->error("{}", text);
  std::string payload;
  ipc::json::append_quoted(payload, text);
  (void)app.pages.emit_to_pages(kDaemonErrorEvent, payload);
  return Error(std::move(text));
}

asio::awaitable<bool> probe_control_port(const DaemonApp& app) {
  co_return co_await ipc::client::daemon_port_answers(app.client_options().connect.address);
}

asio::awaitable<bool> daemon_version_matches(DaemonApp app) {
  auto& clock = app.clock();
  const auto& options = app.client_options();
  for (int attempt = 0; attempt < app.limits.status_attempts; ++attempt) {
    if (attempt > 0) co_await clock.sleep_for(app.limits.status_retry);
    auto client = co_await ipc::client::ipc_client_connect(options.connect);
    if (!client) continue;
    auto status =
        co_await within_limit(clock, app.limits.status_request, ipc::client::ipc_status(*client));
    if (!status || !*status) continue;
    const std::string& version = (*status)->version;
    if (version == kAppVersion) co_return true;
    app::app_log()->info(fmt::runtime(kOtherVersionText),
                         version.empty() ? std::string(kNoVersionName) : version, kAppVersion);
    co_return false;
  }
  app::app_log()->info(kNoStatusText);
  co_return false;
}

asio::awaitable<Result<void>> ensure_daemon(DaemonApp app, std::vector<std::string> args) {
  auto start_lock = co_await app.state.daemon_start_lock.lock();

  if (auto withdrawn = updates::withdrawn_error(app.updates())) {
    kill_daemon_sidecar(app);
    if (co_await probe_control_port(app)) co_await stop_daemon_and_wait(app.client_options());
    co_return fail(std::move(*withdrawn));
  }

  if (co_await probe_control_port(app)) {
    if (child_held(app)) co_return Result<void>{};
    if (co_await daemon_version_matches(app)) co_return Result<void>{};
    app::app_log()->info(kReplacingText);
    co_await stop_daemon_and_wait(app.client_options());
    // Starting ours beside a daemon that still answers would make the
    // check report the old one as started.
    if (co_await probe_control_port(app)) {
      co_return fail(emit_daemon_error(app, std::string(kOldDaemonStayedText)));
    }
  }

  if (child_held(app)) {
    app::app_log()->info(kStillStartingText);
  } else if (auto started = co_await start_sidecar(app, std::move(args)); !started) {
    co_return started;
  }
  co_return co_await wait_for_start(app);
}

}  // namespace velkaro::ui::daemon_process
