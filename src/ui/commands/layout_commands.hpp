#pragma once
// The layout commands: read the daemon's layout, detect the local displays
// again, place displays and machines, link and unlink display edges, forget
// machines and displays, and save or load the layout. The daemon alone
// holds the layout; the program keeps the last one a command received in
// `topology_cache`, replaced only after a success.

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

asio::awaitable<void> refresh_monitors(CommandContext& ctx, CommandCall call);
asio::awaitable<void> update_monitor_position(CommandContext& ctx, CommandCall call);
asio::awaitable<void> move_machine(CommandContext& ctx, CommandCall call);
asio::awaitable<void> add_connection(CommandContext& ctx, CommandCall call);
asio::awaitable<void> remove_connection(CommandContext& ctx, CommandCall call);
asio::awaitable<void> forget_machine(CommandContext& ctx, CommandCall call);
asio::awaitable<void> remove_monitor(CommandContext& ctx, CommandCall call);
asio::awaitable<void> save_topology(CommandContext& ctx, CommandCall call);
asio::awaitable<void> load_topology(CommandContext& ctx, CommandCall call);
asio::awaitable<void> sync_with_daemon(CommandContext& ctx, CommandCall call);

}  // namespace velkaro::ui::commands
