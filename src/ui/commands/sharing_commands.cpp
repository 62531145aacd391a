#include "ui/commands/sharing_commands.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "ui/commands/command_args.hpp"
#include "ui/control/page_records.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui::commands {

namespace {

namespace request = ipc::messages::request;
namespace response = ipc::messages::response;
using ipc::messages::IpcRequest;

const char* json_bool(bool value) { return value ? "true" : "false"; }

// A setter through the shared helper: null on ok.
asio::awaitable<void> run_setter(CommandContext& ctx, CommandCall& call, IpcRequest setter) {
  auto done = co_await send_setter_request(ctx.state.client_slot, std::move(setter));
  if (!done) co_return call.reply.fail(done.error().text());
  call.reply.succeed("null");
}

// A setter whose `enabled` argument is its one field.
template <typename Request>
asio::awaitable<void> run_flag_setter(CommandContext& ctx, CommandCall& call) {
  auto enabled = bool_arg(call, "enabled");
  if (!enabled) co_return call.reply.fail(enabled.error().text());
  IpcRequest setter = Request{.enabled = *enabled};
  co_await run_setter(ctx, call, std::move(setter));
}

}  // namespace

asio::awaitable<void> toggle_capture(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  IpcRequest toggle = request::ToggleInputEnabled{};
  auto answer = co_await daemon_request(*held, std::move(toggle), slot.options());
  if (!answer) co_return call.reply.fail(answer.error().text());
  if (auto* status = std::get_if<response::Status>(&*answer)) {
    const bool enabled = status->record.input_enabled;
    ctx.state.capture_enabled.exchange(enabled);
    // Stored and announced before the page gets its answer, with the lock
    // still held; a failed emit is ignored.
    (void)ctx.shell.emit_to_pages("capture-status", json_bool(enabled));
    held.unlock();
    co_return call.reply.succeed(json_bool(enabled));
  }
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return call.reply.fail(error->message);
  call.reply.fail(unexpected_answer_error().text());
}

asio::awaitable<void> get_capture_state(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  auto status = co_await request_status(*held, slot.options());
  if (status) ctx.state.capture_enabled.exchange(status->input_enabled);
  // Without an answer the last state seen stands; this command never fails.
  const bool enabled = status ? status->input_enabled : ctx.state.capture_enabled.load();
  held.unlock();
  call.reply.succeed(json_bool(enabled));
}

asio::awaitable<void> set_clipboard_sharing(CommandContext& ctx, CommandCall call) {
  auto enabled = bool_arg(call, "enabled");
  if (!enabled) co_return call.reply.fail(enabled.error().text());
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  IpcRequest setter = request::SetClipboardSharing{.enabled = *enabled};
  auto answer = co_await daemon_request(*held, std::move(setter), slot.options());
  held.unlock();
  if (!answer) co_return call.reply.fail(answer.error().text());
  if (std::holds_alternative<response::Ok>(*answer)) co_return call.reply.succeed("null");
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return call.reply.fail(error->message);
  call.reply.fail(unexpected_answer_error().text());
}

asio::awaitable<void> set_file_sharing(CommandContext& ctx, CommandCall call) {
  co_await run_flag_setter<request::SetFileSharing>(ctx, call);
}

asio::awaitable<void> set_image_files(CommandContext& ctx, CommandCall call) {
  co_await run_flag_setter<request::SetImageFiles>(ctx, call);
}

asio::awaitable<void> set_keep_network_awake(CommandContext& ctx, CommandCall call) {
  co_await run_flag_setter<request::SetKeepNetworkAwake>(ctx, call);
}

asio::awaitable<void> set_copy_limit(CommandContext& ctx, CommandCall call) {
  // The daemon decides what is too small; 0 goes to it unchanged.
  auto mb = u64_arg(call, "mb");
  if (!mb) co_return call.reply.fail(mb.error().text());
  IpcRequest setter = request::SetCopyLimit{.mb = *mb};
  co_await run_setter(ctx, call, std::move(setter));
}

asio::awaitable<void> set_pointer_apps(CommandContext& ctx, CommandCall call) {
  auto apps = app_infos_arg(call, "apps");
  if (!apps) co_return call.reply.fail(apps.error().text());
  IpcRequest setter = request::SetPointerApps{.apps = std::move(*apps)};
  co_await run_setter(ctx, call, std::move(setter));
}

asio::awaitable<void> set_shortcuts(CommandContext& ctx, CommandCall call) {
  auto back = shortcut_arg(call, "back");
  if (!back) co_return call.reply.fail(back.error().text());
  auto keep = shortcut_arg(call, "keep");
  if (!keep) co_return call.reply.fail(keep.error().text());
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  // Both requests under one hold, so the status is the one right after the
  // change, with the labels the daemon made.
  auto held = co_await holder->lock();
  IpcRequest setter = request::SetShortcuts{.back = std::move(*back), .keep = std::move(*keep)};
  auto answer = co_await daemon_request(*held, std::move(setter), slot.options());
  if (!answer) co_return call.reply.fail(answer.error().text());
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return call.reply.fail(error->message);
  if (!std::holds_alternative<response::Ok>(*answer)) {
    co_return call.reply.fail(unexpected_answer_error().text());
  }
  auto status = co_await request_status(*held, slot.options());
  held.unlock();
  if (!status) co_return call.reply.fail(status.error().text());
  call.reply.succeed(shortcuts_json(std::move(status->shortcuts)));
}

asio::awaitable<void> get_running_apps(CommandContext& ctx, CommandCall call) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  IpcRequest list = request::GetRunningApps{};
  auto answer = co_await daemon_request(*held, std::move(list), slot.options());
  held.unlock();
  if (!answer) co_return call.reply.fail(answer.error().text());
  if (auto* apps = std::get_if<response::Apps>(&*answer)) {
    co_return call.reply.succeed(app_infos_json(std::move(apps->apps)));
  }
  if (auto* error = std::get_if<response::Error>(&*answer))
    co_return call.reply.fail(error->message);
  call.reply.fail(unexpected_answer_error().text());
}

asio::awaitable<void> get_finder_extension(CommandContext&, CommandCall call) {
  // The file-manager extension exists only on another platform: a fixed
  // view, without asking the daemon.
  ipc::records::FinderExtension none{.available = false, .enabled = false, .error = std::nullopt};
  call.reply.succeed(finder_extension_json(std::move(none)));
  co_return;
}

}  // namespace velkaro::ui::commands
