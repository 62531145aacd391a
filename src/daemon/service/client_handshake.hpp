#pragma once
// The client role's note of which machine answered its handshake.

#include "core/protocol/peer_records.hpp"
#include "daemon/network/connection.hpp"

namespace velkaro::daemon::service {

// Notes in the connection which machine answered the handshake and gives
// the message back.
core::protocol::WelcomeMessage record_handshake_peer(network::ServerConnection& connection,
                                                     core::protocol::WelcomeMessage message);

}  // namespace velkaro::daemon::service
