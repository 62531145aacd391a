#pragma once
// The logger of the daemon's own steps (start-up, roles, the layout, control
// requests, discovery), one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon {

inline spdlog::logger& daemon_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon");
  return *logger;
}

}  // namespace velkaro::daemon
