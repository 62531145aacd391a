#pragma once
// The commands that act on the daemon as a whole: the six that talk to it
// over the shared client, starting it, and how it is tied to this program.
// Each answers through the call's reply path.

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

asio::awaitable<void> stop_daemon(CommandContext& ctx, CommandCall call);
asio::awaitable<void> is_daemon_running(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_daemon_status(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_daemon_mode(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_daemon_logs(CommandContext& ctx, CommandCall call);
asio::awaitable<void> clear_daemon_logs(CommandContext& ctx, CommandCall call);
asio::awaitable<void> start_daemon(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_daemon_lifecycle(CommandContext& ctx, CommandCall call);

// Synchronous: the mode held in memory, not the file's.
void get_daemon_lifecycle(CommandContext& ctx, CommandCall& call);

}  // namespace velkaro::ui::commands
