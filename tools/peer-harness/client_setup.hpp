#pragma once

// What the harness commands share: the printed result lines, the numbers
// read from arguments and commands, and for the client commands (probe,
// data) the identity and the server's address.

#include <cstdint>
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

// `text` read as a decimal number, all of it; nothing when it is empty, holds
// anything else or does not fit in 64 bits.
std::optional<std::uint64_t> decimal_number(const std::string& text);

struct ClientSetup {
  std::shared_ptr<const velkaro::daemon::security::LocalIdentity> identity;
  std::vector<asio::ip::tcp::endpoint> server;
};

// Loads or makes the identity of --name in --config and resolves --host and
// --port (IPv4). On failure prints "CLOSED {reason}" and gives nothing.
std::optional<ClientSetup> prepare_client(asio::io_context& io,
                                          const std::map<std::string, std::string>& values);

}  // namespace peer_harness
