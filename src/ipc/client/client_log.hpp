#pragma once
// The logger of the control client, one for all of its files.

#include <spdlog/logger.h>

#include "runtime/logging.hpp"

namespace velkaro::ipc::client {

inline spdlog::logger& client_log() {
  static auto logger = runtime::make_module_logger("velkaro_ipc::client");
  return *logger;
}

}  // namespace velkaro::ipc::client
