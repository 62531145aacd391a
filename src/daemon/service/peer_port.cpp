#include "daemon/service/peer_port.hpp"

namespace velkaro::daemon::service {

std::error_code open_peer_port(asio::ip::tcp::acceptor& acceptor, std::uint16_t port, bool listen,
                               bool loopback_only) {
  const asio::ip::tcp::endpoint endpoint(
      loopback_only ? asio::ip::address_v4::loopback() : asio::ip::address_v4::any(), port);
  std::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
  using exclusive_address_use =
      asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  if (!ec) acceptor.set_option(exclusive_address_use(true), ec);
#else
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec && listen) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace velkaro::daemon::service
