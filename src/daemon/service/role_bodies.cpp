#include "daemon/service/role_bodies.hpp"

namespace velkaro::daemon::service {

// Neither role is built yet: every body is left unset.
RoleBodies built_role_bodies() { return RoleBodies{}; }

}  // namespace velkaro::daemon::service
