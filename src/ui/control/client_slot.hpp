#pragma once
// The one shared control client of the desktop program. Every command, the
// tray, the update checks and the event pump talk to the daemon through it.
//
// The slot's plain lock is held only to copy the holder reference out; the
// holder's asynchronous lock is then held for a whole exchange (connect,
// request, response), so at most one request is outstanding on the shared
// connection and replies can be matched to requests by their order alone.
// Waiters on the holder are served in the order in which they asked.

#include <memory>
#include <mutex>
#include <optional>

#include "ipc/client/ipc_client.hpp"
#include "runtime/rw_lock.hpp"
#include "ui/control/client_options.hpp"

namespace velkaro::ui {

// Empty until the first helper connects; emptied again when a connect fails
// or an exchange runs past its limit (the client and its connection are then
// dropped, so a late reply can never answer a later request).
using ClientHolder = runtime::AsyncMutex<std::optional<ipc::client::IpcClient>>;

class ClientSlot {
 public:
  explicit ClientSlot(ClientOptions options = {})
      : holder_(std::make_shared<ClientHolder>()), options_(std::move(options)) {}
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;

  // The holder, copied out under the plain lock. It is made once and never
  // replaced, so every caller finds the same one.
  std::shared_ptr<ClientHolder> holder() const {
    std::lock_guard lock(mu_);
    return holder_;
  }

  // Fixed at construction; read without a lock.
  const ClientOptions& options() const { return options_; }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<ClientHolder> holder_;
  const ClientOptions options_;
};

}  // namespace velkaro::ui
