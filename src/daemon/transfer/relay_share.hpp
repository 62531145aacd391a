#pragma once
// What the relay of file fetches shares with the server's sessions while the
// server role runs: the clients, whose input connections carry the request
// to serve, and the fetches that wait for an owner's data connection.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/network/connection.hpp"
#include "runtime/oneshot.hpp"

namespace velkaro::daemon::transfer {

// A relayed fetch waits here for the data connection of the machine that
// offers the copy; only that machine's connection is handed over.
using ServeWaiter = runtime::OneshotSender<std::unique_ptr<network::TlsStream>>;
struct ServeWait {
  MachineId owner = 0;
  ServeWaiter waiter;
};

struct RelayShare {
  network::ClientTable clients;
  std::mutex mu;  // short, non-waiting work only
  // Relayed fetches by serve token.
  std::unordered_map<std::uint64_t, ServeWait> serve_waiters;
};

}  // namespace velkaro::daemon::transfer
