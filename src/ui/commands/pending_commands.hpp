#pragma once
// The layout, role, pairing and sharing commands until their bodies land:
// each reads its arguments as the page sends them, so a bad argument gets
// its usual refusal, and then fails with "Command {} is not part of this
// build". Nothing reaches the daemon.

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/commands/command_table.hpp"

namespace velkaro::ui::commands {

// True for the commands answered here.
bool is_pending_command(CommandId id) noexcept;

// Synchronous commands among them (none yet) run through this too.
void run_pending_command(CommandId id, CommandCall& call);

asio::awaitable<void> pending_command(CommandContext& ctx, CommandId id, CommandCall call);

}  // namespace velkaro::ui::commands
