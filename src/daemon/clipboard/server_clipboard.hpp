#pragma once
// What the server role shares for the clipboard: the queue that every
// session and the routing loop feed, and the record of which client offers
// which copy of files.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "daemon/clipboard/server_clipboard_event.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/network/connection.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::clipboard {

using ServerClipboardSender = runtime::Sender<ServerClipboardEvent>;
using ServerClipboardReceiver = runtime::Receiver<ServerClipboardEvent>;

// A relayed fetch waits here for the data connection of the machine that
// offers the copy; only that machine's connection is handed over.
using ServeWaiter = runtime::OneshotSender<std::unique_ptr<network::TlsStream>>;
struct ServeWait {
  MachineId owner = 0;
  ServeWaiter waiter;
};

// Lives while the server role runs; shared by the clipboard task, the
// sessions and the relay of file fetches.
struct ClipboardShare {
  network::ClientTable clients;
  std::mutex mu;  // short, non-waiting work only
  // Which client offers which copy of files.
  std::unordered_map<std::uint64_t, MachineId> offer_owners;
  // Relayed fetches by serve token.
  std::unordered_map<std::uint64_t, ServeWait> serve_waiters;
};

std::shared_ptr<ClipboardShare> new_clipboard_share(network::ClientTable clients);

// Records that `machine` offers copy `offer`. The record is not aged: once it
// holds more than 63 owners it is emptied before the new one goes in.
void remember_offer_owner(ClipboardShare& share, std::uint64_t offer, MachineId machine);
std::optional<MachineId> offer_owner(ClipboardShare& share, std::uint64_t offer);

}  // namespace velkaro::daemon::clipboard
