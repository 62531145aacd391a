#pragma once
// Turns the server address a user typed into a host text and a port.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/text/unicode_white_space.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// Accepts a socket address, host:port, [host]:port or a bare host (which
// takes `default_port`). Errors are texts for the user.
Result<ServerAddress> parse_server_address(std::string_view text, std::uint16_t default_port);

// Removes Unicode white space from both ends of UTF-8 text.
using core::trim_unicode_white_space;

}  // namespace velkaro::daemon
