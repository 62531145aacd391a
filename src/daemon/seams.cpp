#include "daemon/seams.hpp"

namespace velkaro::daemon {

Result<std::shared_ptr<const LocalIdentity>> load_or_create_identity(const std::string&) {
  return fail(kNotAvailable);
}

IpcServer new_ipc_server() {
  IpcServer server;
  server.events = runtime::broadcast_channel<IpcEvent>(100);
  server.snapshot = std::make_shared<runtime::RwLock<ipc::records::DaemonStatus>>();
  return server;
}

asio::awaitable<Result<void>> run_ipc_listener(EventSender, StatusSnapshot) {
  co_return fail(kNotAvailable);
}
asio::awaitable<void> mdns_task(SharedState, EventSender, StatusSnapshot) { co_return; }
asio::awaitable<void> run_ipc_request_handler(SharedState, EventSender, StatusSnapshot,
                                              std::uint16_t) {
  co_return;
}

asio::awaitable<std::optional<std::string>> replay_role_request(const Role&, SharedState,
                                                                EventSender, StatusSnapshot,
                                                                std::uint16_t) {
  co_return std::optional<std::string>(kNotAvailable);
}

asio::awaitable<Result<void>> run_server_listener(SharedState, std::uint16_t, EventSender,
                                                  StatusSnapshot) {
  co_return fail(kNotAvailable);
}
asio::awaitable<Result<void>> client_round(std::string, SharedState, EventSender, StatusSnapshot,
                                           std::uint16_t) {
  co_return fail(kNotAvailable);
}

}  // namespace velkaro::daemon
