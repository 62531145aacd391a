// The line that calls the page's commands as the shell does:
//   invoke NAME ARGS-JSON  -> reply ok <json> | reply err <json string>
// ARGS-JSON may be left out (an empty object). A name that is no command
// answers the shell's not-found text. Each line waits for its one answer,
// so the answers come one at a time, in the order of the lines.
//
// The daemon child is the harness's (velkarod beside it, or --sidecar):
// start_daemon runs the program's start check with "--server".

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "harness.hpp"
#include "ipc/json/text_reader.hpp"
#include "runtime/oneshot.hpp"
#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/commands/dispatch_command.hpp"

namespace ui_harness {

namespace {

namespace commands = velkaro::ui::commands;
using velkaro::fail;
using velkaro::Result;

// What the commands reach, made at the first invoke line and kept to the
// end of the run.
struct CommandHost {
  CommandHost(Harness& harness, asio::any_io_executor executor)
      : process(commands::app_daemon_process(harness.daemon_app())), context{harness.state,
                                                                             harness.shell,
                                                                             *harness.updates,
                                                                             std::move(executor),
                                                                             *process,
                                                                             nullptr} {
    context.refresh_tray_status = tray_refresh_seam(harness);
  }
  std::unique_ptr<commands::DaemonProcess> process;
  commands::CommandContext context;
};

std::unique_ptr<CommandHost>& host() {
  static std::unique_ptr<CommandHost> kept;
  return kept;
}

asio::awaitable<Result<std::string>> invoke_line(Harness& h, std::string_view rest) {
  const auto space = rest.find(' ');
  const std::string_view name = rest.substr(0, space);
  const std::string_view args_text =
      space == std::string_view::npos ? std::string_view("{}") : rest.substr(space + 1);
  if (!host()) host() = std::make_unique<CommandHost>(h, co_await asio::this_coro::executor);

  auto args = velkaro::ipc::json::parse_json(args_text);
  if (!args) {
    co_return "reply err " + commands::json_string("invalid args: " + args.error().text());
  }
  auto [sender, receiver] = velkaro::runtime::oneshot<commands::CommandOutcome>();
  commands::CommandCall call{
      std::string(name), std::move(*args),
      commands::ReplyPath([sender = std::move(sender)](commands::CommandOutcome outcome) mutable {
        sender.send(std::move(outcome));
      })};
  if (!commands::dispatch_command(host()->context, call)) {
    co_return "reply err " + commands::json_string(commands::command_not_found_text(name));
  }
  auto outcome = co_await receiver.receive();
  if (!outcome) co_return fail("the command ended without an answer");
  co_return (outcome->ok ? "reply ok " : "reply err ") + outcome->json;
}

constexpr std::array kCommandLines = {LineHandler{"invoke", &invoke_line}};

}  // namespace

std::span<const LineHandler> command_lines() { return kCommandLines; }

void end_command_lines() { host().reset(); }

}  // namespace ui_harness
