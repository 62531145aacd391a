#include "daemon/transfer/limit_send_buffer.hpp"

#include "daemon/service_log.hpp"

namespace velkaro::daemon::transfer {

void limit_send_buffer(asio::ip::tcp::socket& socket) {
  std::error_code ec;
  socket.set_option(asio::socket_base::send_buffer_size(kInputSendBuffer), ec);
  if (ec) service_log().debug("Could not limit the send buffer: {}", ec.message());
}

}  // namespace velkaro::daemon::transfer
