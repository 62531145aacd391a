#pragma once
// One connection of this machine, in the client role, to its server: find
// the server's addresses, open the encrypted link, check the server's key
// against its pin, pair, wait until the server lets this machine in,
// register the server as a connected peer, prepare the injection, then run
// the session's loop until the link ends.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/protocol/message.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/input/client_injector.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::service {

// Why a session ended before its loop. `server_key_changed`: the server
// presented another key than the one pinned for its host, and nothing
// should connect to it again until the user trusts the new key.
struct ClientSessionError {
  Error error;
  bool server_key_changed = false;
};
using ClientSessionResult = std::expected<void, ClientSessionError>;

struct ClientSessionStart {
  std::string host;
  std::uint16_t port = 0;
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  runtime::BroadcastReceiver<core::protocol::Message> role_messages;
  runtime::Clock* clock = &runtime::system_clock();
  std::function<Result<input::ClientInjector>()> make_injector = input::create_client_injector;
};

// Success once the loop ran and ended, for whatever reason; an error when
// the session ended before it.
asio::awaitable<ClientSessionResult> client_session(ClientSessionStart start);

// The system's addresses for host:port in its order; none when the lookup fails.
asio::awaitable<std::vector<asio::ip::tcp::endpoint>> resolve_server_address(std::string host,
                                                                             std::uint16_t port);

// `text` with every "." and ":" made "-".
std::string machine_id_text(std::string_view text);

}  // namespace velkaro::daemon::service
