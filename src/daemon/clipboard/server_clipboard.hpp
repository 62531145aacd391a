#pragma once
// What the server role shares for the clipboard: the queue that every
// session and the routing loop feed, and the record of which client offers
// which copy of files, beside what the relay of their fetches shares.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "daemon/clipboard/server_clipboard_event.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"
#include "daemon/transfer/relay_share.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::clipboard {

using ServerClipboardSender = runtime::Sender<ServerClipboardEvent>;
using ServerClipboardReceiver = runtime::Receiver<ServerClipboardEvent>;

// Lives while the server role runs; shared by the clipboard task, the
// sessions and the relay of file fetches, which sees its relay part.
struct ClipboardShare : transfer::RelayShare {
  // Which client offers which copy of files, under `mu`.
  std::unordered_map<std::uint64_t, MachineId> offer_owners;
};

std::shared_ptr<ClipboardShare> new_clipboard_share(network::ClientTable clients);

// Records that `machine` offers copy `offer`. The record is not aged: once it
// holds more than 63 owners it is emptied before the new one goes in.
void remember_offer_owner(ClipboardShare& share, std::uint64_t offer, MachineId machine);
std::optional<MachineId> offer_owner(ClipboardShare& share, std::uint64_t offer);

}  // namespace velkaro::daemon::clipboard
