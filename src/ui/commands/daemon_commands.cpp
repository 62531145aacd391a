#include "ui/commands/daemon_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/json/writer.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/commands/command_args.hpp"
#include "ui/control/page_records.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui::commands {

namespace {

namespace request = ipc::messages::request;
namespace response = ipc::messages::response;
using app::DaemonLifecycleMode;

}  // namespace

asio::awaitable<void> stop_daemon(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  ipc::messages::IpcRequest shutdown = request::Shutdown{};
  auto answer = co_await daemon_request(*held, std::move(shutdown), slot.options());
  if (!answer) {
    call.reply.fail("Failed to stop daemon: " + answer.error().text());
    co_return;
  }
  // Every answer to the shutdown counts; the child goes while the client's
  // lock is still held, so no other exchange sees it half gone.
  auto child = ctx.state.sidecar_child.with([](std::optional<app::SidecarChild>& held_child) {
    auto taken = std::move(held_child);
    held_child.reset();
    return taken;
  });
  if (child) ctx.daemon_process.kill_sidecar(std::move(*child));
  call.reply.succeed(json_string("Daemon stopped"));
}

asio::awaitable<void> is_daemon_running(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  const bool live = co_await client_handle(*held, slot.options());
  call.reply.succeed(live ? "true" : "false");
}

namespace {

// Answers with the daemon's status in the form `to_json` gives it, or with
// why there is none.
template <typename ToJson>
asio::awaitable<void> reply_with_status(CommandContext& ctx, CommandCall& call, ToJson to_json) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  auto status = co_await request_status(*held, slot.options());
  if (!status) {
    call.reply.fail(status.error().text());
    co_return;
  }
  call.reply.succeed(to_json(std::move(*status)));
}

}  // namespace

asio::awaitable<void> get_daemon_status(CommandContext& ctx, CommandCall call) {
  co_await reply_with_status(ctx, call, [](ipc::records::DaemonStatus status) {
    return daemon_status_json(std::move(status));
  });
}

asio::awaitable<void> get_daemon_mode(CommandContext& ctx, CommandCall call) {
  co_await reply_with_status(ctx, call, [](ipc::records::DaemonStatus status) {
    return daemon_mode_json(daemon_mode_view(std::move(status)));
  });
}

asio::awaitable<void> get_daemon_logs(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  ipc::messages::IpcRequest get_logs = request::GetLogs{};
  auto answer = co_await daemon_request(*held, std::move(get_logs), slot.options());
  if (!answer) {
    call.reply.fail(answer.error().text());
  } else if (auto* logs = std::get_if<response::Logs>(&*answer)) {
    call.reply.succeed(log_entries_json(std::move(logs->entries)));
  } else if (auto* error = std::get_if<response::Error>(&*answer)) {
    call.reply.fail(error->message);
  } else {
    call.reply.fail(unexpected_answer_error().text());
  }
}

asio::awaitable<void> clear_daemon_logs(CommandContext& ctx, CommandCall call) {
  ipc::messages::IpcRequest clear = request::ClearLogs{};
  auto cleared = co_await send_setter_request(ctx.state.client_slot, std::move(clear));
  if (!cleared) {
    call.reply.fail(cleared.error().text());
    co_return;
  }
  call.reply.succeed("null");
}

asio::awaitable<void> start_daemon(CommandContext& ctx, CommandCall call) {
  std::vector<std::string> args;
  args.emplace_back("--server");
  auto started = co_await ctx.daemon_process.ensure_daemon(std::move(args));
  if (!started) {
    call.reply.fail(started.error().text());
    co_return;
  }
  call.reply.succeed(json_string("Daemon is running"));
}

namespace {

// Ties the held child to this program or lets it outlive it: on Windows the
// job's limits, elsewhere the daemon's exit-with-parent flag. Nothing held,
// nothing to do.
asio::awaitable<Result<void>> retie_sidecar(CommandContext& ctx, DaemonLifecycleMode mode) {
#ifdef _WIN32
  auto changed = ctx.state.sidecar_job.with([&](std::optional<app::SidecarJob>& job) {
    return job ? ctx.daemon_process.set_job_lifecycle(*job, mode) : Result<void>{};
  });
  co_return changed;
#else
  const bool child_held = ctx.state.sidecar_child.with(
      [](const std::optional<app::SidecarChild>& child) { return child.has_value(); });
  if (!child_held) co_return Result<void>{};
  ipc::messages::IpcRequest tie =
      request::SetExitWithParent{.enabled = mode == DaemonLifecycleMode::kShutdownWithApp};
  co_return co_await send_setter_request(ctx.state.client_slot, std::move(tie));
#endif
}

}  // namespace

asio::awaitable<void> set_daemon_lifecycle(CommandContext& ctx, CommandCall call) {
  auto mode = lifecycle_arg(call, "mode");
  if (!mode) {
    call.reply.fail(mode.error().text());
    co_return;
  }
  if (auto tied = co_await retie_sidecar(ctx, *mode); !tied) {
    call.reply.fail("Failed to update daemon sidecar job: " + tied.error().text());
    co_return;
  }
  ctx.state.daemon_lifecycle.set(*mode);
  // The job and the held mode stay changed when the file cannot be saved.
  auto saved = app::change_ui_settings([&](app::UiBackendSettings& settings) {
    settings.daemon_lifecycle = *mode;
    return true;
  });
  if (!saved) {
    call.reply.fail(saved.error().text());
    co_return;
  }
  call.reply.succeed(json_string(*mode == DaemonLifecycleMode::kShutdownWithApp
                                     ? "Daemon will shut down with the app"
                                     : "Daemon will continue running in the background"));
}

void get_daemon_lifecycle(CommandContext& ctx, CommandCall& call) {
  call.reply.succeed(json_string(app::daemon_lifecycle_name(ctx.state.daemon_lifecycle.get())));
}

}  // namespace velkaro::ui::commands
