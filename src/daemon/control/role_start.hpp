#pragma once
// Taking up a role: the server role task and the client's reconnect loop.
// Both come with the roles themselves; until then starting either fails with
// a text that says so, and nothing of the state is changed.

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/control/request_handler.hpp"
#include "daemon/server_address.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::control {

inline constexpr const char* kServerRoleMissing = "the server role is not available in this build";
inline constexpr const char* kClientRoleMissing = "the client role is not available in this build";

// A saved address as host and port; nothing when there is none or it does
// not parse.
std::optional<ServerAddress> parse_connect_address(const std::optional<std::string>& text,
                                                   std::uint16_t default_port);

// Under the write lock: ends the client side of the current role and starts
// the reconnect loop to host:port, keeping its handle in the state.
Result<void> start_reconnect_loop(HandlerContext& c, DaemonState& state, const std::string& host,
                                  std::uint16_t port);

}  // namespace velkaro::daemon::control
