#pragma once
// A client's clipboard exchange with its server, one task per session: when
// the input leaves this machine its clipboard goes to the server in chunks;
// a clipboard the server hands over is put on this machine's clipboard,
// directly or by fetching its files from the server.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/ids.hpp"
#include "core/protocol/message.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/daemon_state.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::clipboard {

// The input left this machine: its clipboard is to be read and sent.
struct SendLocal {
  friend bool operator==(SendLocal, SendLocal) = default;
};
// A clipboard the server sent, reassembled from its chunks.
struct Received {
  std::vector<std::uint8_t> content;  // an encoded ClipboardContent
  friend bool operator==(const Received&, const Received&) = default;
};
using ClientClipboardEvent = std::variant<SendLocal, Received>;

// The outgoing queue holds this many messages; the session drains it.
inline constexpr std::size_t kClipboardOutgoingCapacity = 4;

struct ClientClipboardStart {
  SharedState state;
  runtime::Receiver<ClientClipboardEvent> inbox;
  runtime::Sender<core::protocol::Message> outgoing;
  // How data connections to the server are opened: the key pinned on the
  // input connection, its address, and who this machine is.
  std::string server_fingerprint;
  asio::ip::tcp::endpoint server_address;
  std::shared_ptr<const security::LocalIdentity> identity;
  core::MachineId machine_id = 0;
  EventSender events;
  ClipboardSource clipboard = platform_clipboard_source();
};

// Handles the inbox's items one at a time until the inbox or the outgoing
// queue closes (the session ended); then it ends without a word. A receive
// of files it started keeps running.
asio::awaitable<void> client_clipboard_task(ClientClipboardStart start);

}  // namespace velkaro::daemon::clipboard
