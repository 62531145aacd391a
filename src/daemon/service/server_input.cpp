#include "daemon/service/server_input.hpp"

#include <utility>

namespace velkaro::daemon::service {

asio::awaitable<ServerInput> start_server_input(ServerInputStart start) {
  // Named first: g++ 12 may destroy a braced temporary inside a co_await
  // expression twice.
  forward::InputRoutingStart routing{std::move(start.state),     std::move(start.events),
                                     std::move(start.snapshot),  std::move(start.clients),
                                     std::move(start.clipboard), std::move(start.stop),
                                     std::move(start.factories)};
  auto task = co_await forward::start_input_routing(std::move(routing));
  co_return ServerInput{std::move(task)};
}

}  // namespace velkaro::daemon::service
