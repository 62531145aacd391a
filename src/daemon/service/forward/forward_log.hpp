#pragma once
// The routing task's logger.

#include <memory>

#include "runtime/logging.hpp"

namespace velkaro::daemon::service::forward {

inline const std::shared_ptr<spdlog::logger>& forward_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::service::forward");
  return logger;
}

}  // namespace velkaro::daemon::service::forward
