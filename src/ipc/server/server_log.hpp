#pragma once
// The logger of the control endpoint, one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::ipc::server {

inline spdlog::logger& server_log() {
  static auto logger = runtime::make_module_logger("velkaro_ipc::server");
  return *logger;
}

}  // namespace velkaro::ipc::server
