#pragma once
// The logger of clipboard sharing, one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon::clipboard {

inline spdlog::logger& clipboard_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::clipboard");
  return *logger;
}

}  // namespace velkaro::daemon::clipboard
