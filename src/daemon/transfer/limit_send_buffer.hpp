#pragma once
// The socket send buffer the server gives each client's input connection:
// small, so that little of what the server sends a client waits in the
// kernel behind the link's own queue.

#include <asio/ip/tcp.hpp>

namespace velkaro::daemon::transfer {

inline constexpr int kInputSendBuffer = 131'072;

// Sets the socket's send buffer to 131,072 bytes. A failure is only logged,
// at debug level: the connection goes on with the system's size.
void limit_send_buffer(asio::ip::tcp::socket& socket);

}  // namespace velkaro::daemon::transfer
