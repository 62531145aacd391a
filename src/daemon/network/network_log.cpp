#include "daemon/network/network_log.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::network {

spdlog::logger& network_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::network");
  return *logger;
}

spdlog::logger& link_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::network::link");
  return *logger;
}

spdlog::logger& connection_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::network::connection");
  return *logger;
}

spdlog::logger& mdns_log() {
  static auto logger = runtime::make_module_logger("velkaro_daemon::network::mdns");
  return *logger;
}

}  // namespace velkaro::daemon::network
