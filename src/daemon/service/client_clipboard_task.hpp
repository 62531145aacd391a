#pragma once
// The client's clipboard exchange with its server, as far as the session
// sees it: an inbox of content from the server and a queue of messages for
// the server. Until the clipboard is shared between machines the task only
// empties its inbox; the session already feeds it as it will.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/ids.hpp"
#include "core/protocol/message.hpp"
#include "daemon/daemon_state.hpp"
#include "runtime/queue.hpp"

namespace velkaro::daemon::service {

// Complete clipboard content from the server, or the news that the input
// left this machine.
struct ClipboardInboxItem {
  std::vector<std::uint8_t> content;
  bool input_left = false;
};

struct ClientClipboardStart {
  SharedState state;
  std::string server_fingerprint;
  asio::ip::tcp::endpoint server_address;
  std::shared_ptr<const security::LocalIdentity> identity;
  core::MachineId machine_id = 0;
  runtime::Sender<core::protocol::Message> outgoing;
  runtime::Receiver<ClipboardInboxItem> inbox;
  EventSender events;
};

// Runs until the session closes the inbox.
asio::awaitable<void> client_clipboard_task(ClientClipboardStart start);

}  // namespace velkaro::daemon::service
