#include "daemon/control/role_replay.hpp"

#include <utility>

namespace velkaro::daemon::control {

namespace msg = ipc::messages;

asio::awaitable<std::optional<std::string>> replay_role_request(const settings::Role& role,
                                                                HandlerContext& context) {
  msg::IpcRequest request;
  if (const auto* server = std::get_if<settings::RoleServer>(&role)) {
    request = msg::request::StartServer{server->port};
  } else if (const auto* client = std::get_if<settings::RoleClient>(&role)) {
    request = msg::request::Connect{client->address};
  } else {
    co_return std::nullopt;
  }
  auto reply = co_await handle_ipc_request(std::move(request), context);
  if (auto* refused = std::get_if<msg::response::Error>(&reply)) {
    co_return std::move(refused->message);
  }
  co_return std::nullopt;
}

}  // namespace velkaro::daemon::control
