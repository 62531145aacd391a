#pragma once
// What the role requests need to take up a role through the service's
// entries.

#include <cstdint>
#include <optional>
#include <string>

#include "daemon/control/request_handler.hpp"
#include "daemon/server_address.hpp"
#include "daemon/service/roles.hpp"

namespace velkaro::daemon::control {

// A saved address as host and port; nothing when there is none or it does
// not parse.
std::optional<ServerAddress> parse_connect_address(const std::optional<std::string>& text,
                                                   std::uint16_t default_port);

// The roles as the handler's context has them.
inline service::Roles roles_of(const HandlerContext& c) {
  return service::Roles{service::RoleContext{c.state, c.events, c.snapshot}, c.role_bodies,
                        c.tasks};
}

}  // namespace velkaro::daemon::control
