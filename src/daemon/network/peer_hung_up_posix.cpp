#include <poll.h>

#include "daemon/network/peer_hung_up.hpp"

namespace velkaro::daemon::network {

bool peer_hung_up(asio::ip::tcp::socket& socket) {
  pollfd p{};
  p.fd = socket.native_handle();
  p.events = POLLRDHUP;
  if (::poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace velkaro::daemon::network
