#pragma once

// What the harness commands share: the printed result lines, and for the
// client commands (probe, data) the identity and the server's address.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "daemon/security/identity.hpp"

namespace peer_harness {

// Prints one result line and flushes it, so that a test reading the pipe
// sees it at once.
void say(const std::string& line);

struct ClientSetup {
  std::shared_ptr<const velkaro::daemon::security::LocalIdentity> identity;
  std::vector<asio::ip::tcp::endpoint> server;
};

// Loads or makes the identity of --name in --config and resolves --host and
// --port (IPv4). On failure prints "CLOSED {reason}" and gives nothing.
std::optional<ClientSetup> prepare_client(asio::io_context& io,
                                          const std::map<std::string, std::string>& values);

}  // namespace peer_harness
