#include "daemon/service/client_handshake.hpp"

#include "daemon/network/network_log.hpp"

namespace velkaro::daemon::service {

core::protocol::WelcomeMessage record_handshake_peer(network::ServerConnection& connection,
                                                     core::protocol::WelcomeMessage message) {
  connection.peer_machine_id = message.machine_id;
  connection.peer_name = message.machine_name;
  network::connection_log().info("Handshake complete with: {}", connection.peer_name);
  return message;
}

}  // namespace velkaro::daemon::service
