#include "daemon/transfer/limit_send_buffer.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::transfer {

void limit_send_buffer(asio::ip::tcp::socket& socket) {
  static auto logger = runtime::make_module_logger("velkaro_daemon::service");
  std::error_code ec;
  socket.set_option(asio::socket_base::send_buffer_size(kInputSendBuffer), ec);
  if (ec) logger->debug("Could not limit the send buffer: {}", ec.message());
}

}  // namespace velkaro::daemon::transfer
