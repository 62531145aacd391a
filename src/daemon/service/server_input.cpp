#include "daemon/service/server_input.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

asio::awaitable<ServerInput> start_server_input(ServerInputStart start) {
  (void)start;
  runtime::make_module_logger("velkaro_daemon::service")
      ->warn(
          "Failed to create input capture: the input routing is not available in this build - "
          "running without input forwarding");
  co_return ServerInput{};
}

}  // namespace velkaro::daemon::service
