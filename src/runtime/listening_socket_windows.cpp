#include "runtime/listening_socket.hpp"

namespace velkaro::runtime {

std::error_code set_listening_address_use(asio::ip::tcp::acceptor& acceptor) {
  using exclusive_address_use =
      asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  std::error_code ec;
  acceptor.set_option(exclusive_address_use(true), ec);
  return ec;
}

}  // namespace velkaro::runtime
