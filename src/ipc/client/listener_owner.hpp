#pragma once
// Whether the program listening on the daemon's port belongs to this user.
// The client sends its token only to such a listener: another user's program
// on the same loopback port would otherwise learn it.
//
// The system lists its listening sockets with an owner each (Linux: a uid
// in /proc/net/tcp and tcp6; Windows: a process id, whose user is then
// looked up). The decision over those rows is portable; only the listing
// and the owner lookup are per system.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "runtime/result.hpp"

namespace velkaro::ipc::client {

struct ListenerRow {
  asio::ip::address address;  // the address it is bound to, possibly the wildcard
  std::uint16_t port = 0;
  std::uint64_t owner = 0;  // a uid on Linux, a process id on Windows
};

// True when at least one listed listener could have taken a connection to
// `peer` and every one that could belongs to this user (`is_ours` says so
// of an owner). A listener on the wildcard address, of the peer's family or
// of IPv6 for an IPv4 peer, counts as one that could.
bool listener_is_ours(std::span<const ListenerRow> rows, const asio::ip::tcp::endpoint& peer,
                      const std::function<bool(std::uint64_t)>& is_ours);

// The listening rows of one /proc/net/tcp or /proc/net/tcp6 text; lines that
// do not parse are skipped.
std::vector<ListenerRow> parse_proc_net_listeners(std::string_view text, bool ipv6);

// The system's text for a refused connection, which a listener of another
// user gets as well.
std::string refused_connection_text();

// Checks the listener at the far end of a connection to `peer` on this
// system. Fails with the text of a refused connection when it belongs to
// someone else or cannot be found.
Result<void> check_listener_owner(const asio::ip::tcp::endpoint& peer);

}  // namespace velkaro::ipc::client
