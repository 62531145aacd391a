#include "daemon/service/peer_port.hpp"

#include "runtime/listening_socket.hpp"

namespace velkaro::daemon::service {

std::error_code open_peer_port(asio::ip::tcp::acceptor& acceptor, std::uint16_t port, bool listen,
                               bool loopback_only) {
  const asio::ip::tcp::endpoint endpoint(
      loopback_only ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any(), port);
  return runtime::open_listening_socket(acceptor, endpoint, listen);
}

}  // namespace velkaro::daemon::service
