#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ipc/client/listener_owner.hpp"

namespace velkaro::ipc::client {

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Result<void> check_listener_owner(const asio::ip::tcp::endpoint& peer) {
  // The lists of this thread's network namespace, which is the one its
  // sockets are in; a missing tcp6 (IPv6 turned off) simply lists nothing.
  auto rows = parse_proc_net_listeners(read_all("/proc/thread-self/net/tcp"), false);
  auto rows6 = parse_proc_net_listeners(read_all("/proc/thread-self/net/tcp6"), true);
  rows.insert(rows.end(), rows6.begin(), rows6.end());
  const std::uint64_t self = ::geteuid();
  if (!listener_is_ours(rows, peer, [self](std::uint64_t uid) { return uid == self; })) {
    return fail(refused_connection_text());
  }
  return {};
}

}  // namespace velkaro::ipc::client
