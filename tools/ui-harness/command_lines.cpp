// The line that calls the page's commands as the shell does:
//   invoke NAME ARGS-JSON  -> reply ok <json> | reply err <json string>
// ARGS-JSON may be left out (an empty object). A name that is no command
// answers the shell's not-found text. Each line waits for its one answer,
// so the answers come one at a time, in the order of the lines.
//
// The daemon child: with --sidecar PATH, start_daemon starts PATH (with
// "--server") when no daemon answers on the control port and keeps it as
// the held child; stop_daemon kills it after the daemon's answer.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"
#include "ipc/client/port_probe.hpp"
#include "ipc/json/text_reader.hpp"
#include "runtime/oneshot.hpp"
#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/daemon_process.hpp"
#include "ui/commands/dispatch_command.hpp"
#include "ui/updates/updates.hpp"

extern char** environ;

namespace ui_harness {

namespace {

namespace commands = velkaro::ui::commands;
using velkaro::fail;
using velkaro::Result;

// A small stand-in for the desktop program's child-process code: one
// daemon started from --sidecar, watched by its control port.
class HarnessDaemonProcess final : public commands::DaemonProcess {
 public:
  HarnessDaemonProcess(Harness& harness, std::string program)
      : harness_(harness), program_(std::move(program)) {}
  ~HarnessDaemonProcess() override { reap(SIGKILL); }

  asio::awaitable<Result<void>> ensure_daemon(std::vector<std::string> args) override {
    const auto& options = harness_.slot.options();
    if (co_await velkaro::ipc::client::daemon_port_answers(options.connect.address))
      co_return Result<void>{};
    if (program_.empty()) co_return fail("No daemon program was given (--sidecar)");
    std::vector<char*> argv;
    argv.push_back(program_.data());
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The daemon's log goes to standard error: standard output holds only
    // the answers.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      co_return fail("Failed to start the background service: " +
                     std::error_code(error, std::system_category()).message());
    }
    pid_ = pid;
    harness_.state.sidecar_child.set(velkaro::ui::app::SidecarChild{});
    // Up to 10 s for the control port, as the program's own start waits.
    for (int i = 0; i < 100; ++i) {
      if (co_await velkaro::ipc::client::daemon_port_answers(options.connect.address)) {
        co_return Result<void>{};
      }
      co_await options.clock->sleep_for(std::chrono::milliseconds(100));
    }
    co_return fail("The background service did not start in time");
  }

  void kill_sidecar(velkaro::ui::app::SidecarChild) override { reap(SIGKILL); }

  Result<void> set_job_lifecycle(velkaro::ui::app::SidecarJob&,
                                 velkaro::ui::app::DaemonLifecycleMode) override {
    return {};
  }

 private:
  void reap(int signal) {
    if (!pid_) return;
    ::kill(*pid_, signal);
    int status = 0;
    ::waitpid(*pid_, &status, 0);
    pid_.reset();
  }

  Harness& harness_;
  std::string program_;
  std::optional<pid_t> pid_;
};

// What the commands reach, made at the first invoke line and kept to the
// end of the run.
struct CommandHost {
  CommandHost(Harness& harness, asio::any_io_executor executor)
      : updates(velkaro::ui::updates::new_update_state("0.0.0", {}, "")),
        process(harness, sidecar_program()),
        context{harness.state, harness.shell, *updates, std::move(executor), process, nullptr} {}
  std::unique_ptr<velkaro::ui::updates::Updates> updates;
  HarnessDaemonProcess process;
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

constexpr std::array kLines = {LineHandler{"invoke", &invoke_line}};

}  // namespace

std::span<const LineHandler> command_lines() { return kLines; }

void end_command_lines() { host().reset(); }

std::string& sidecar_program() {
  static std::string program;
  return program;
}

}  // namespace ui_harness
