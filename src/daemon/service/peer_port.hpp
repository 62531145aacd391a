#pragma once
// Opening the peer port on every IPv4 address. On Linux with address reuse,
// so that a server stopped a moment ago can listen again while its old
// connections linger; on Windows with exclusive use, so that no other
// program can bind beside it.

#include <cstdint>
#include <system_error>

#include <asio/ip/tcp.hpp>

namespace velkaro::daemon::service {

// Opens, binds and (when `listen`) starts listening on 0.0.0.0:port.
// Gives the failure; the acceptor is closed again after one.
std::error_code open_peer_port(asio::ip::tcp::acceptor& acceptor, std::uint16_t port,
                               bool listen = true);

}  // namespace velkaro::daemon::service
