#pragma once
// While this daemon has the client role: one client session after another
// towards its server, each attempt shown to the desktop program, with a
// wait between attempts that doubles from 1 s up to 30 s and starts again
// at 1 s after a session that lasted more than 30 s. Only a server whose
// key changed ends it; otherwise it runs until it is aborted.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "daemon/service/client_session.hpp"
#include "daemon/service/role_bodies.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::service {

using SessionRunner = std::function<asio::awaitable<ClientSessionResult>(ClientSessionStart)>;

struct ReconnectHooks {
  runtime::Clock* clock = &runtime::system_clock();
  // Runs one attempt; `client_session` unless a test stands in for it.
  SessionRunner session = client_session;
};

// "server-" and the host with its dots made "-", then "-" and the port.
std::string server_identifier(std::string_view host, std::uint16_t port);

// The connected-server record of host:port.
ipc::records::DiscoveredServer connected_server_record(const std::string& host, std::uint16_t port);

asio::awaitable<void> reconnect_loop(ReconnectStart start, ReconnectHooks hooks = {});

}  // namespace velkaro::daemon::service
