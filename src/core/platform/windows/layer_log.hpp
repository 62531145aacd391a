#pragma once

// The log of the Windows platform layer (module velkaro_core::platform::windows).

#include <memory>

#include "runtime/logging.hpp"

namespace velkaro::core::platform::windows {

inline const std::shared_ptr<spdlog::logger>& layer_log() {
  static const auto logger = runtime::make_module_logger("velkaro_core::platform::windows");
  return logger;
}

}  // namespace velkaro::core::platform::windows
