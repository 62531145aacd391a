#pragma once
// The logger of the peer sessions of both roles, one for all the files that
// log as them: the sessions and listener, the start of input forwarding, the
// topology broadcast to clients and the serving of copied files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon {

inline spdlog::logger& service_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::service");
  return *logger;
}

}  // namespace velkaro::daemon
