#pragma once
// The input and sharing commands: switch keyboard and pointer sharing and
// read its state, the daemon's sharing settings and copy limit, the
// applications that keep the pointer, the two shortcuts, the running
// applications, and the file-manager extension (not on this platform).

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

asio::awaitable<void> toggle_capture(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_capture_state(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_clipboard_sharing(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_file_sharing(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_image_files(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_copy_limit(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_keep_network_awake(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_pointer_apps(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_shortcuts(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_running_apps(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_finder_extension(CommandContext& ctx, CommandCall call);

}  // namespace velkaro::ui::commands
