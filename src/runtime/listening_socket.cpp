#include "runtime/listening_socket.hpp"

namespace velkaro::runtime {

std::error_code open_listening_socket(asio::ip::tcp::acceptor& acceptor,
                                      const asio::ip::tcp::endpoint& endpoint, bool listen) {
  std::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) ec = set_listening_address_use(acceptor);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec && listen) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return ec;
}

}  // namespace velkaro::runtime
