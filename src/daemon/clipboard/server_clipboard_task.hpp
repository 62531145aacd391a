#pragma once
// The server's side of the clipboard exchange, one task while the server
// role runs: it follows the machine that receives input, reads the server's
// own clipboard when the input leaves it, keeps the group's newest clipboard
// and hands it once to each machine the input reaches, and shows the
// clients' notices where the user works.

#include <memory>

#include <asio/awaitable.hpp>

#include "core/ids.hpp"
#include "core/protocol/peer_records.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/clipboard/server_clipboard.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/client_table.hpp"

namespace velkaro::daemon::clipboard {

// Handles the queue's items one at a time until every sender is gone. Every
// item that arrives while the clipboard is not shared is dropped.
asio::awaitable<void> server_clipboard_task(
    SharedState state, network::ClientTable clients, std::shared_ptr<ClipboardShare> share,
    ServerClipboardReceiver queue, EventSender events,
    ClipboardSource clipboard = platform_clipboard_source());

// Shows `notice` on machine `target`: on the server through its desktop
// program, on a client as a Notice message. A client that is gone gets
// nothing.
asio::awaitable<void> deliver_notice(core::protocol::NoticeMessage notice, core::MachineId target,
                                     const network::ClientTable& clients, EventSender events);

}  // namespace velkaro::daemon::clipboard
