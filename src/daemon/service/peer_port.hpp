#pragma once
// Opening the peer port on every IPv4 address (or on loopback only, for a
// server that nothing outside this machine may reach). On Linux with address reuse,
// so that a server stopped a moment ago can listen again while its old
// connections linger; on Windows with exclusive use, so that no other
// program can bind beside it.

#include <cstdint>
#include <system_error>

#include <asio/ip/tcp.hpp>

namespace velkaro::daemon::service {

// Opens, binds and (when `listen`) starts listening on 0.0.0.0:port, or on
// 127.0.0.1:port when `loopback_only`. Gives the failure; the acceptor is
// closed again after one.
std::error_code open_peer_port(asio::ip::tcp::acceptor& acceptor, std::uint16_t port,
                               bool listen = true, bool loopback_only = false);

}  // namespace velkaro::daemon::service
