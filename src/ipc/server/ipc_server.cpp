#include "ipc/server/ipc_server.hpp"

#include <utility>

namespace velkaro::ipc::server {

IpcServer new_ipc_server() {
  IpcServer server;
  server.events = runtime::broadcast_channel<messages::IpcEvent>(kEventCapacity);
  auto [tx, rx] = runtime::bounded_queue<IpcRequestEnvelope>(kRequestCapacity);
  server.requests = std::move(tx);
  server.request_receiver.emplace(std::move(rx));
  server.snapshot = std::make_shared<runtime::RwLock<records::DaemonStatus>>();
  return server;
}

}  // namespace velkaro::ipc::server
