#include "ui/commands/layout_commands.hpp"

#include <string>
#include <utility>
#include <vector>

#include "ui/commands/command_args.hpp"
#include "ui/control/request_helpers.hpp"

namespace velkaro::ui::commands {

namespace {

namespace request = ipc::messages::request;
using ipc::messages::IpcRequest;

enum class Answer { kLayout, kNull };

// Sends one layout request; on success the cache takes the layout (after
// the holder's lock is released, before the page hears of it).
asio::awaitable<void> run_layout_request(CommandContext& ctx, CommandCall& call,
                                         IpcRequest layout_request, Answer answer) {
  auto layout = co_await topology_request(ctx.state.client_slot, std::move(layout_request));
  if (!layout) co_return call.reply.fail(layout.error().text());
  if (answer == Answer::kNull) {
    ctx.state.topology_cache.set(std::move(*layout));
    co_return call.reply.succeed("null");
  }
  ctx.state.topology_cache.set(*layout);
  call.reply.succeed(topology_result_json(std::move(*layout)));
}

}  // namespace

asio::awaitable<void> refresh_monitors(CommandContext& ctx, CommandCall call) {
  std::vector<std::string> no_args;
  auto started = co_await ctx.daemon_process.ensure_daemon(std::move(no_args));
  if (!started) co_return call.reply.fail(started.error().text());
  IpcRequest refresh = request::RefreshMonitors{};
  co_await run_layout_request(ctx, call, std::move(refresh), Answer::kLayout);
}

asio::awaitable<void> update_monitor_position(CommandContext& ctx, CommandCall call) {
  auto monitor = text_arg(call, "monitorId");
  if (!monitor) co_return call.reply.fail(monitor.error().text());
  auto x = i32_arg(call, "x");
  if (!x) co_return call.reply.fail(x.error().text());
  auto y = i32_arg(call, "y");
  if (!y) co_return call.reply.fail(y.error().text());
  IpcRequest placed =
      request::UpdateMonitorPosition{.monitor_id = std::move(*monitor), .x = *x, .y = *y};
  co_await run_layout_request(ctx, call, std::move(placed), Answer::kNull);
}

asio::awaitable<void> move_machine(CommandContext& ctx, CommandCall call) {
  auto machine = text_arg(call, "machineId");
  if (!machine) co_return call.reply.fail(machine.error().text());
  auto dx = i32_arg(call, "dx");
  if (!dx) co_return call.reply.fail(dx.error().text());
  auto dy = i32_arg(call, "dy");
  if (!dy) co_return call.reply.fail(dy.error().text());
  IpcRequest moved = request::MoveMachine{.machine_id = std::move(*machine), .dx = *dx, .dy = *dy};
  co_await run_layout_request(ctx, call, std::move(moved), Answer::kLayout);
}

asio::awaitable<void> add_connection(CommandContext& ctx, CommandCall call) {
  auto from_monitor = text_arg(call, "fromMonitor");
  if (!from_monitor) co_return call.reply.fail(from_monitor.error().text());
  auto from_edge = text_arg(call, "fromEdge");
  if (!from_edge) co_return call.reply.fail(from_edge.error().text());
  auto to_monitor = text_arg(call, "toMonitor");
  if (!to_monitor) co_return call.reply.fail(to_monitor.error().text());
  auto to_edge = text_arg(call, "toEdge");
  if (!to_edge) co_return call.reply.fail(to_edge.error().text());
  // Edge names go to the daemon unchecked; it decides.
  IpcRequest link = request::AddConnection{.from_monitor = std::move(*from_monitor),
                                           .from_edge = std::move(*from_edge),
                                           .to_monitor = std::move(*to_monitor),
                                           .to_edge = std::move(*to_edge)};
  co_await run_layout_request(ctx, call, std::move(link), Answer::kLayout);
}

asio::awaitable<void> remove_connection(CommandContext& ctx, CommandCall call) {
  auto from_monitor = text_arg(call, "fromMonitor");
  if (!from_monitor) co_return call.reply.fail(from_monitor.error().text());
  auto from_edge = text_arg(call, "fromEdge");
  if (!from_edge) co_return call.reply.fail(from_edge.error().text());
  IpcRequest unlink = request::RemoveConnection{.from_monitor = std::move(*from_monitor),
                                                .from_edge = std::move(*from_edge)};
  co_await run_layout_request(ctx, call, std::move(unlink), Answer::kLayout);
}

asio::awaitable<void> forget_machine(CommandContext& ctx, CommandCall call) {
  auto machine = text_arg(call, "machineId");
  if (!machine) co_return call.reply.fail(machine.error().text());
  IpcRequest forgotten = request::ForgetMachine{.machine_id = std::move(*machine)};
  co_await run_layout_request(ctx, call, std::move(forgotten), Answer::kLayout);
}

asio::awaitable<void> remove_monitor(CommandContext& ctx, CommandCall call) {
  auto monitor = text_arg(call, "monitorId");
  if (!monitor) co_return call.reply.fail(monitor.error().text());
  IpcRequest removed = request::RemoveMonitor{.monitor_id = std::move(*monitor)};
  co_await run_layout_request(ctx, call, std::move(removed), Answer::kLayout);
}

asio::awaitable<void> save_topology(CommandContext& ctx, CommandCall call) {
  // The daemon's confirmation text is not passed on; the cache stays.
  IpcRequest save = request::SaveTopology{};
  auto saved = co_await send_setter_request(ctx.state.client_slot, std::move(save));
  if (!saved) co_return call.reply.fail(saved.error().text());
  call.reply.succeed("null");
}

asio::awaitable<void> load_topology(CommandContext& ctx, CommandCall call) {
  IpcRequest load = request::LoadTopology{};
  co_await run_layout_request(ctx, call, std::move(load), Answer::kLayout);
}

asio::awaitable<void> sync_with_daemon(CommandContext& ctx, CommandCall call) {
  IpcRequest get = request::GetTopology{};
  co_await run_layout_request(ctx, call, std::move(get), Answer::kLayout);
}

}  // namespace velkaro::ui::commands
