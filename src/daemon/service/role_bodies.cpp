#include "daemon/service/role_bodies.hpp"

#include "daemon/service/server_listener.hpp"

namespace velkaro::daemon::service {

// The server role is built; the client's bodies are left unset.
RoleBodies built_role_bodies() {
  RoleBodies bodies;
  bodies.server_listener = run_server_listener;
  return bodies;
}

}  // namespace velkaro::daemon::service
