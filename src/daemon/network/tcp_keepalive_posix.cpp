#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

#include "daemon/network/connection.hpp"
#include "daemon/network/network_log.hpp"

namespace velkaro::daemon::network {

void enable_tcp_keepalive(asio::ip::tcp::socket& socket) {
  const auto fd = socket.native_handle();
  const auto set = [fd](int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
  };
  if (!set(SOL_SOCKET, SO_KEEPALIVE, 1) || !set(IPPROTO_TCP, TCP_KEEPIDLE, 10) ||
      !set(IPPROTO_TCP, TCP_KEEPINTVL, 5) || !set(IPPROTO_TCP, TCP_KEEPCNT, 3)) {
    network_log().debug("Could not turn on TCP keepalive: {}",
                        std::error_code(errno, std::system_category()).message());
  }
}

}  // namespace velkaro::daemon::network
