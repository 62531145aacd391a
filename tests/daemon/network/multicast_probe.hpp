#pragma once

// Whether multicast works on this host at all, for tests that need it.

#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>

namespace velkaro::testing {

// Whether a multicast datagram sent here comes back to a socket here.
inline bool multicast_loops_back() {
  asio::io_context io;
  std::error_code ec;
  const auto group = asio::ip::make_address_v4("239.255.77.77");
  asio::ip::udp::socket rx(io);
  rx.open(asio::ip::udp::v4(), ec);
  rx.set_option(asio::ip::udp::socket::reuse_address(true), ec);
  rx.bind({asio::ip::address_v4::any(), 0}, ec);
  if (ec) return false;
  rx.set_option(asio::ip::multicast::join_group(group), ec);
  if (ec) return false;
  asio::ip::udp::socket tx(io);
  tx.open(asio::ip::udp::v4(), ec);
  tx.set_option(asio::ip::multicast::enable_loopback(true), ec);
  const char probe[] = "velkaro-probe";
  tx.send_to(asio::buffer(probe), {group, rx.local_endpoint().port()}, 0, ec);
  if (ec) return false;
  char buf[64];
  asio::ip::udp::endpoint from;
  bool got = false;
  rx.async_receive_from(asio::buffer(buf), from, [&](std::error_code e, std::size_t) { got = !e; });
  io.run_for(std::chrono::seconds(1));
  return got;
}

}  // namespace velkaro::testing
