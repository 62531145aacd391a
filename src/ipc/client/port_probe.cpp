#include "ipc/client/port_probe.hpp"

#include "ipc/client/control_connection.hpp"

namespace velkaro::ipc::client {

asio::awaitable<bool> daemon_port_answers(std::string address) {
  auto connection = co_await ControlConnection::connect(std::move(address));
  if (!connection) co_return false;
  const bool ours = connection->check_listener().has_value();
  connection->close();
  co_return ours;
}

}  // namespace velkaro::ipc::client
