#pragma once
// Whether the other end of a connection has gone, asked without reading.

#include <asio/ip/tcp.hpp>

namespace velkaro::daemon::network {

// True when the peer closed its side or the connection broke, without
// reading anything: data sent early stays where it is. Where the system
// cannot tell without reading, always false.
bool peer_hung_up(asio::ip::tcp::socket& socket);

}  // namespace velkaro::daemon::network
