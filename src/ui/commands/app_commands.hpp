#pragma once
// The commands that act on the desktop program itself: log-in start, the
// settings file's accessors, the update state, and the small actions.
// Synchronous ones answer before they return, on the caller's thread.

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

// Synchronous.
void get_status(CommandContext& ctx, CommandCall& call);
void get_topology(CommandContext& ctx, CommandCall& call);
void is_autostart_enabled(CommandContext& ctx, CommandCall& call);
void get_update_status(CommandContext& ctx, CommandCall& call);
void get_auto_install_updates(CommandContext& ctx, CommandCall& call);
void set_auto_install_updates(CommandContext& ctx, CommandCall& call);
void get_beta_updates(CommandContext& ctx, CommandCall& call);
void get_machine_names(CommandContext& ctx, CommandCall& call);
void set_machine_name(CommandContext& ctx, CommandCall& call);
void get_platform(CommandContext& ctx, CommandCall& call);
void open_devtools(CommandContext& ctx, CommandCall& call);
void open_license_text(CommandContext& ctx, CommandCall& call);
void get_copy_progress(CommandContext& ctx, CommandCall& call);
void clear_discovered_servers(CommandContext& ctx, CommandCall& call);
void open_finder_extension_settings(CommandContext& ctx, CommandCall& call);
void open_download_page(CommandContext& ctx, CommandCall& call);

// Asynchronous.
asio::awaitable<void> enable_autostart(CommandContext& ctx, CommandCall call);
asio::awaitable<void> disable_autostart(CommandContext& ctx, CommandCall call);
asio::awaitable<void> install_update(CommandContext& ctx, CommandCall call);
asio::awaitable<void> check_for_update(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_beta_updates(CommandContext& ctx, CommandCall call);

// The platform the program runs on, as get_platform answers it.
std::string_view platform_name();

}  // namespace velkaro::ui::commands
