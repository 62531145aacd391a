#pragma once

// What the update code needs of the desktop settings file. The settings file
// implements it; tests give a fixed answer. Page events and the system's
// opener come from the shell's own interfaces.
//
// Beside it, what the update check needs of the rest of the program: the
// daemon, which it stops and starts as the rules say, and an HTTPS client.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::updates {

// The desktop settings file, read at the moment of each call.
class UpdateSettingsFile {
 public:
  virtual ~UpdateSettingsFile() = default;
  // `autoInstallUpdates` of ui-settings.json (true when the file has none).
  virtual bool load_auto_install_setting() = 0;
  // `betaUpdates` of ui-settings.json (false when the file is missing or
  // invalid).
  virtual bool load_beta_updates_setting() = 0;
  // Loads the settings (defaults when the file is missing or unreadable),
  // sets `betaUpdates` and writes the whole file back. Fails with "Could not
  // find config directory", "Failed to create settings directory: {}",
  // "Failed to serialize UI settings: {}" or "Failed to write UI settings: {}".
  virtual Result<void> save_beta_updates_setting(bool enabled) = 0;
  // Writes `updatePolicy` when the stored one differs from `policy` in any
  // member, keeping the other members as read; writes nothing when they are
  // equal. Fails with the save's texts.
  virtual Result<void> store_update_policy(const UpdatePolicy& policy) = 0;
};

// The desktop program's daemon, as the update check stops and starts it.
class DaemonControl {
 public:
  virtual ~DaemonControl() = default;
  // Makes sure that a daemon of this version answers on the control port;
  // the failure text otherwise (while this version is withdrawn, the
  // withdrawn refusal).
  virtual asio::awaitable<Result<void>> ensure_daemon() = 0;
  // Asks the daemon to shut down, ends the child the program started and
  // waits until nothing answers on the control port, or the wait is over.
  // Never fails.
  virtual asio::awaitable<void> stop_daemon_for_update() = 0;
};

// The limits of one HTTPS request. A zero `total` sets no limit on the
// whole exchange; a non-zero `stall` ends it once no byte of the answer has
// arrived for that long (counted in whole seconds, at least one).
struct HttpLimits {
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  std::chrono::milliseconds total = std::chrono::minutes(5);
  std::chrono::milliseconds stall{0};
  std::size_t max_body = std::size_t{1} << 20;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// HTTPS GET, nothing else: only https addresses, redirects only to https and
// at most five, the certificate and the host name always checked, the
// limits held. A body above `max_body`, or a Content-Length that announces
// one, fails before more is read; so does a body longer than its
// Content-Length, and one that ends before it. The call blocks: run it on the blocking
// pool, never on a worker of the runtime.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Every HTTP status is an answer; a failure is no usable answer at all
  // (address, connection, TLS, a limit), with the client's text.
  virtual Result<HttpResponse> get(const std::string& address, const HttpHeaders& headers,
                                   const HttpLimits& limits) = 0;
};

}  // namespace velkaro::ui::updates
