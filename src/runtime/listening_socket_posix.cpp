#include "runtime/listening_socket.hpp"

namespace velkaro::runtime {

std::error_code set_listening_address_use(asio::ip::tcp::acceptor& acceptor) {
  std::error_code ec;
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  return ec;
}

}  // namespace velkaro::runtime
