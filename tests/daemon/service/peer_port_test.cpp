#include "daemon/service/peer_port.hpp"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

namespace velkaro::daemon::service {
namespace {

namespace ip = asio::ip;

// The address the port is opened on, and that a connection to loopback
// reaches it either way.
TEST(PeerPortTest, OpensOnEveryAddressOrLoopbackOnly) {
  struct Case {
    bool loopback_only;
    ip::address_v4 bound;
  };
  for (const Case& c :
       {Case{false, ip::address_v4::any()}, Case{true, ip::address_v4::loopback()}}) {
    SCOPED_TRACE(c.loopback_only ? "loopback only" : "every address");
    asio::io_context io;
    ip::tcp::acceptor acceptor(io);
    ASSERT_FALSE(open_peer_port(acceptor, 0, true, c.loopback_only));
    const auto at = acceptor.local_endpoint();
    EXPECT_EQ(at.address(), ip::address(c.bound));
    ASSERT_NE(at.port(), 0);

    ip::tcp::socket client(io);
    std::error_code ec;
    client.connect(ip::tcp::endpoint(ip::address_v4::loopback(), at.port()), ec);
    EXPECT_FALSE(ec) << ec.message();
  }
}

}  // namespace
}  // namespace velkaro::daemon::service
