#include "daemon/network/peer_hung_up.hpp"

namespace velkaro::daemon::network {

bool peer_hung_up(asio::ip::tcp::socket& /*socket*/) { return false; }

}  // namespace velkaro::daemon::network
