#pragma once

// The logger of the desktop program's own lines (module `velkaro_ui`).

#include <memory>

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::ui::app {

inline std::shared_ptr<spdlog::logger> app_log() {
  return runtime::make_module_logger("velkaro_ui");
}

}  // namespace velkaro::ui::app
