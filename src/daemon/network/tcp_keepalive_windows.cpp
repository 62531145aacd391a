#include <winsock2.h>
#include <ws2tcpip.h>

#include <system_error>

#include "daemon/network/connection.hpp"
#include "daemon/network/network_log.hpp"

// The keepalive options of Windows 10 1709 and later, which mingw's headers lack.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#endif
#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif
#ifndef TCP_KEEPINTVL
#define TCP_KEEPINTVL 17
#endif

namespace velkaro::daemon::network {

void enable_tcp_keepalive(asio::ip::tcp::socket& socket) {
  const auto fd = socket.native_handle();
  // Windows takes the option as a char pointer.
  const auto set = [fd](int level, int name, int value) {
    return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
  };
  if (!set(SOL_SOCKET, SO_KEEPALIVE, 1) || !set(IPPROTO_TCP, TCP_KEEPIDLE, 10) ||
      !set(IPPROTO_TCP, TCP_KEEPINTVL, 5) || !set(IPPROTO_TCP, TCP_KEEPCNT, 3)) {
    network_log().debug("Could not turn on TCP keepalive: {}",
                        std::error_code(::WSAGetLastError(), std::system_category()).message());
  }
}

}  // namespace velkaro::daemon::network
