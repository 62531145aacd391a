#pragma once
// The role, pairing and peer commands: start and stop the server role,
// connect to and disconnect from a server, look for servers, answer pairing
// requests, trust a changed server key, and list what the status holds of
// discovery and pairing. Each sends one request on the shared client.

#include <asio/awaitable.hpp>

#include "ui/commands/command_call.hpp"
#include "ui/commands/command_context.hpp"

namespace velkaro::ui::commands {

asio::awaitable<void> start_server(CommandContext& ctx, CommandCall call);
asio::awaitable<void> stop_server(CommandContext& ctx, CommandCall call);
asio::awaitable<void> start_discovery(CommandContext& ctx, CommandCall call);
asio::awaitable<void> connect_to_peer(CommandContext& ctx, CommandCall call);
asio::awaitable<void> disconnect_peer(CommandContext& ctx, CommandCall call);
asio::awaitable<void> accept_connection(CommandContext& ctx, CommandCall call);
asio::awaitable<void> reject_connection(CommandContext& ctx, CommandCall call);
asio::awaitable<void> set_auto_accept(CommandContext& ctx, CommandCall call);
asio::awaitable<void> trust_server_key(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_discovered_servers(CommandContext& ctx, CommandCall call);
asio::awaitable<void> get_pending_requests(CommandContext& ctx, CommandCall call);

// The address connect_to_peer sends: unchanged when it holds a colon,
// else followed by ":24900".
std::string peer_address_with_port(std::string address);

}  // namespace velkaro::ui::commands
