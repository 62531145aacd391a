#pragma once
// Opening a TCP listening socket the one way this system does it: on Linux
// with address reuse, so that a program stopped a moment ago can listen again
// while its old connections linger; on Windows with exclusive use instead, as
// SO_REUSEADDR there would let the socket take over a port that another
// program holds. The system's default for IPv6-only stays.

#include <system_error>

#include <asio/ip/tcp.hpp>

namespace velkaro::runtime {

// Opens `acceptor` for the family of `endpoint`, binds it there and, when
// `listen`, starts listening. Gives the failure; the acceptor is closed again
// after one.
std::error_code open_listening_socket(asio::ip::tcp::acceptor& acceptor,
                                      const asio::ip::tcp::endpoint& endpoint, bool listen = true);

// The address-use option of a listening socket on this system: address reuse
// on POSIX, exclusive address use on Windows.
std::error_code set_listening_address_use(asio::ip::tcp::acceptor& acceptor);

}  // namespace velkaro::runtime
