#pragma once
// The logger of the virtual-file object and stream.

#include <memory>

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::daemon::virtual_files {

inline const std::shared_ptr<spdlog::logger>& virtual_files_log() {
  static const auto logger = runtime::make_module_logger("velkaro_daemon::virtual_files");
  return logger;
}

}  // namespace velkaro::daemon::virtual_files
