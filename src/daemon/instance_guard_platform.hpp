#pragma once
// What both platform halves of the single-instance guard share
// (instance_guard_posix.cpp, instance_guard_windows.cpp).

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon {

// The guard's logger, which names the leftover daemons it ends.
inline spdlog::logger& instance_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::instance");
  return *logger;
}

}  // namespace velkaro::daemon
