#pragma once
// The logger of the sessions of both roles, one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

inline spdlog::logger& session_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::service");
  return *logger;
}

}  // namespace velkaro::daemon::service
