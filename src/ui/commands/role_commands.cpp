#include "ui/commands/role_commands.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ui/commands/command_args.hpp"
#include "ui/control/page_records.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/control/within_limit.hpp"

namespace velkaro::ui::commands {

namespace {

namespace request = ipc::messages::request;
namespace response = ipc::messages::response;
using ipc::messages::IpcRequest;
using ipc::messages::IpcResponse;

// Room for a role change in the daemon, the connect included.
constexpr std::chrono::seconds kRoleChangeLimit{5};
// The text of a passed outer limit, after the command's own prefix.
constexpr std::string_view kDeadlineText = "deadline has elapsed";
constexpr std::uint16_t kDefaultPeerPort = 24900;

struct TextCommand {
  IpcRequest request;
  std::string default_text;
  // Set for the three role changes that get an outer limit.
  std::optional<std::string_view> timed_out_prefix = std::nullopt;
  // An ok answer starts a tray refresh.
  bool refreshes_tray = false;
  // start_server: starts the daemon when none answers.
  bool starts_daemon = false;
};

// The answer of a text command: the daemon's message, the default text for
// an ok without one, or the failure text.
Result<std::string> text_answer(Result<IpcResponse> answer, std::string default_text) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto* ok = std::get_if<response::Ok>(&*answer)) {
    return ok->message ? std::move(*ok->message) : std::move(default_text);
  }
  if (auto* error = std::get_if<response::Error>(&*answer)) return fail(std::move(error->message));
  return fail(unexpected_answer_error());
}

asio::awaitable<Result<IpcResponse>> send_limited(HeldClient& held, IpcRequest request,
                                                  const ClientOptions& options,
                                                  std::string_view timed_out_prefix) {
  auto step = daemon_request(held, std::move(request), options);
  auto done = co_await within_limit(*options.clock, kRoleChangeLimit, std::move(step));
  if (!done) {
    // The abandoned request may still be answered; that answer must never
    // be taken for the answer of a later request.
    held.reset();
    co_return fail(std::string(timed_out_prefix) + std::string(kDeadlineText));
  }
  co_return std::move(*done);
}

asio::awaitable<void> run_text_command(CommandContext& ctx, CommandCall& call,
                                       TextCommand command) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  if (command.starts_daemon && !co_await client_handle(*held, slot.options())) {
    // Under the holder's lock, so that nothing else talks to a daemon that
    // is still starting.
    std::vector<std::string> no_args;
    auto started = co_await ctx.daemon_process.ensure_daemon(std::move(no_args));
    if (!started) {
      call.reply.fail(started.error().text());
      co_return;
    }
    if (!co_await client_handle(*held, slot.options())) {
      call.reply.fail("Daemon is not reachable after startup");
      co_return;
    }
  }
  Result<IpcResponse> answer;
  if (command.timed_out_prefix) {
    answer = co_await send_limited(*held, std::move(command.request), slot.options(),
                                   *command.timed_out_prefix);
  } else {
    answer = co_await daemon_request(*held, std::move(command.request), slot.options());
  }
  const bool ok = answer && std::holds_alternative<response::Ok>(*answer);
  auto text = text_answer(std::move(answer), std::move(command.default_text));
  // Started before the holder is released; its own status request waits
  // for the holder, so it runs once this command is done.
  if (ok && command.refreshes_tray && ctx.refresh_tray_status) ctx.refresh_tray_status();
  held.unlock();
  if (!text) {
    call.reply.fail(text.error().text());
    co_return;
  }
  call.reply.succeed(json_string(*text));
}

// The status as request_status gives it, under the holder's lock.
asio::awaitable<Result<ipc::records::DaemonStatus>> status_now(CommandContext& ctx) {
  auto& slot = ctx.state.client_slot;
  auto holder = slot.holder();
  auto held = co_await holder->lock();
  co_return co_await request_status(*held, slot.options());
}

}  // namespace

std::string peer_address_with_port(std::string address) {
  if (address.find(':') != std::string::npos) return address;
  return address + ":" + std::to_string(kDefaultPeerPort);
}

asio::awaitable<void> start_server(CommandContext& ctx, CommandCall call) {
  auto port = u16_arg(call, "port");
  if (!port) co_return call.reply.fail(port.error().text());
  TextCommand command{.request = request::StartServer{.port = *port},
                      .default_text = "Server started on port " + std::to_string(*port),
                      .timed_out_prefix = "Timed out starting server: ",
                      .refreshes_tray = true,
                      .starts_daemon = true};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> stop_server(CommandContext& ctx, CommandCall call) {
  TextCommand command{.request = request::StopServer{},
                      .default_text = "Server stopped",
                      .timed_out_prefix = "Timed out stopping server: ",
                      .refreshes_tray = true};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> start_discovery(CommandContext& ctx, CommandCall call) {
  TextCommand command{.request = request::StartDiscovery{},
                      .default_text = "Discovery started",
                      .timed_out_prefix = "Timed out starting discovery: "};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> connect_to_peer(CommandContext& ctx, CommandCall call) {
  auto address = text_arg(call, "address");
  if (!address) co_return call.reply.fail(address.error().text());
  auto target = peer_address_with_port(std::move(*address));
  TextCommand command{.request = request::Connect{.address = target},
                      .default_text = "Connecting to " + target};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> disconnect_peer(CommandContext& ctx, CommandCall call) {
  // An empty id goes on as it is: it stops a client that is still
  // reconnecting.
  auto machine = text_arg(call, "machineId");
  if (!machine) co_return call.reply.fail(machine.error().text());
  TextCommand command{.request = request::Disconnect{.peer_id = *machine},
                      .default_text = "Disconnected from " + *machine};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> accept_connection(CommandContext& ctx, CommandCall call) {
  auto id = text_arg(call, "requestId");
  if (!id) co_return call.reply.fail(id.error().text());
  TextCommand command{.request = request::AcceptConnection{.request_id = std::move(*id)},
                      .default_text = "Connection accepted"};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> reject_connection(CommandContext& ctx, CommandCall call) {
  auto id = text_arg(call, "requestId");
  if (!id) co_return call.reply.fail(id.error().text());
  TextCommand command{.request = request::RejectConnection{.request_id = std::move(*id)},
                      .default_text = "Connection rejected"};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> set_auto_accept(CommandContext& ctx, CommandCall call) {
  auto enabled = bool_arg(call, "enabled");
  if (!enabled) co_return call.reply.fail(enabled.error().text());
  TextCommand command{.request = request::SetAutoAccept{.enabled = *enabled},
                      .default_text = *enabled ? "Auto-accept enabled" : "Auto-accept disabled"};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> trust_server_key(CommandContext& ctx, CommandCall call) {
  auto host = text_arg(call, "host");
  if (!host) co_return call.reply.fail(host.error().text());
  TextCommand command{.request = request::TrustServerKey{.host = *host},
                      .default_text = "The new key of " + *host + " is trusted"};
  co_await run_text_command(ctx, call, std::move(command));
}

asio::awaitable<void> get_discovered_servers(CommandContext& ctx, CommandCall call) {
  auto status = co_await status_now(ctx);
  if (!status) co_return call.reply.fail(status.error().text());
  call.reply.succeed(discovered_servers_json(std::move(status->discovered_servers)));
}

asio::awaitable<void> get_pending_requests(CommandContext& ctx, CommandCall call) {
  auto status = co_await status_now(ctx);
  if (!status) co_return call.reply.fail(status.error().text());
  std::vector<PendingRequestSummary> summaries;
  summaries.reserve(status->pending_requests.size());
  for (auto& pending : status->pending_requests) {
    summaries.push_back(pending_request_summary(std::move(pending)));
  }
  call.reply.succeed(pending_request_summaries_json(std::move(summaries)));
}

}  // namespace velkaro::ui::commands
