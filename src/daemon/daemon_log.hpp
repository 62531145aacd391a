#pragma once
// The logger of the daemon's own steps (start-up, roles, the layout, control
// requests, discovery), one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon {

// Module loggers are kept for the whole process, so the reference stays good
// while statics are destroyed: the settings saver still logs from its
// destructor's last write.
inline spdlog::logger& daemon_log() {
  static spdlog::logger& logger = *runtime::make_module_logger("velkaro_daemon");
  return logger;
}

}  // namespace velkaro::daemon
