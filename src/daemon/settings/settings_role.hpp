#pragma once
// A `Role` as log lines show it and as daemon.json holds it:
// {"mode": "server", "port": 24900}, or the array form ["server", 24900].

#include <string>

#include "daemon/settings/settings_types.hpp"
#include "runtime/result.hpp"

namespace velkaro::ipc::json {
class TextReader;
class Writer;
}  // namespace velkaro::ipc::json

namespace velkaro::daemon::settings {

// The debug form used in log lines: Idle, Server { port: 24900 },
// Client { address: "desk-pc" }.
std::string role_debug(const Role& role);

// The field codec of "role" and "lastRole": "mode" in any place of the
// object, exactly "idle", "server" or "client"; the variant's field required;
// other members skipped.
struct RoleCodec {
  static Result<Role> from_text(ipc::json::TextReader& r);
  static void write(ipc::json::Writer& w, const Role& role);
};

}  // namespace velkaro::daemon::settings
