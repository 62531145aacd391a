#pragma once
// The logger of the input layer (capture, injection, displays), one for all
// of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon::input {

inline spdlog::logger& input_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::input");
  return *logger;
}

}  // namespace velkaro::daemon::input
