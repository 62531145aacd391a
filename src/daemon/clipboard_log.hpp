#pragma once
// The logger of clipboard sharing, one for all of its files: the clipboard
// tasks and the fetch of a copy of files before it is pasted.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon {

inline spdlog::logger& clipboard_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::clipboard");
  return *logger;
}

}  // namespace velkaro::daemon
