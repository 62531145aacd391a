#include "daemon/service/client_handshake.hpp"

#include <gtest/gtest.h>

namespace velkaro::daemon::service {
namespace {

using core::protocol::WelcomeMessage;

TEST(HandshakePeerTest, ASecondWelcomeReplacesTheFirst) {
  network::ServerConnection c;
  record_handshake_peer(c, WelcomeMessage{7, "a", {}, "", {}});
  auto back = record_handshake_peer(c, WelcomeMessage{9, "", {}, "", {}});
  EXPECT_EQ(c.peer_machine_id, 9u);
  EXPECT_EQ(c.peer_name, "");
  EXPECT_EQ(back.machine_id, 9u);
}

}  // namespace
}  // namespace velkaro::daemon::service
