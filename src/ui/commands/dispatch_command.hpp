#pragma once
// The desktop program's one entry point for the page's commands. A name of
// the command table is handled: a synchronous command answers before this
// returns, on the caller's thread; an asynchronous one is moved into a
// detached task on the runtime and answers when it ends. Any other name is
// not handled and the call is left as it came, for the caller to answer
// with `command_not_found_text`.

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

// True when `call.name` is a command; the call has then been taken.
bool dispatch_command(CommandContext& ctx, CommandCall& call);

}  // namespace velkaro::ui::commands
