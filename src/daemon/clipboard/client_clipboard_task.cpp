#include "daemon/clipboard/client_clipboard_task.hpp"

#include <optional>
#include <utility>

#include "core/protocol/clipboard_chunks.hpp"
#include "daemon/clipboard/clipboard_copy_destination.hpp"
#include "daemon/clipboard/read_clipboard_to_send.hpp"
#include "daemon/clipboard/received_copy.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "daemon/transfer/fetch_copy.hpp"

namespace velkaro::daemon::clipboard {

namespace {

namespace proto = core::protocol;

struct ClientTask {
  ClientClipboardStart start;
  std::shared_ptr<ClipboardTaskState> read = std::make_shared<ClipboardTaskState>();
  std::uint64_t counter = 0;  // the chunk id of the last clipboard sent
  transfer::CopyReceive receive;
};

// False when the outgoing queue has closed.
asio::awaitable<bool> send_local(ClientTask& t) {
  auto outcome =
      co_await read_clipboard_to_send(t.read, t.start.clipboard, t.start.state, t.start.events);
  if (auto* refused = std::get_if<RefusedToSend>(&outcome)) {
    std::string name;
    {
      auto guard = co_await t.start.state->read();
      name = guard->machine_name;
    }
    // Named first: g++ 12 may destroy a braced temporary inside a co_await
    // expression twice.
    proto::Message notice{copy_stayed_notice(name, refused->reason)};
    co_return co_await t.start.outgoing.send(std::move(notice));
  }
  auto* content = std::get_if<ContentToSend>(&outcome);
  if (!content) co_return true;
  ++t.counter;
  for (auto& chunk : proto::split_clipboard_chunks(t.counter, content->bytes)) {
    proto::Message message{std::move(chunk)};
    if (!co_await t.start.outgoing.send(std::move(message))) co_return false;
  }
  co_await push_daemon_log(t.start.state, t.start.events, "info", "Clipboard",
                           "Sent " + files::format_size(content->bytes.size()) + " to the server");
  co_return true;
}

asio::awaitable<void> received(ClientTask& t, std::vector<std::uint8_t> content) {
  const network::DataTarget target{t.start.server_fingerprint, t.start.server_address,
                                   t.start.identity, t.start.machine_id};
  const ConnectorForOffer connector_for =
      [&target](std::uint64_t offer) -> std::optional<transfer::DataConnector> {
    return transfer::client_data_connector(target, offer);
  };
  const transfer::CopyHandles handles{t.start.state, t.start.events,
                                      clipboard_copy_destination(t.read, t.start.clipboard)};
  co_await put_received_copy(std::move(content), connector_for, handles, t.read, t.start.clipboard,
                             t.receive);
}

}  // namespace

asio::awaitable<void> client_clipboard_task(ClientClipboardStart start) {
  ClientTask t;
  t.start = std::move(start);
  {
    auto guard = co_await t.start.state->read();
    t.read->read.offers = guard->offers;
  }
  while (auto item = co_await t.start.inbox.receive()) {
    if (t.start.outgoing.is_closed()) co_return;
    bool shared = false;
    {
      auto guard = co_await t.start.state->read();
      shared = guard->settings.share_clipboard;
    }
    if (!shared) continue;
    if (std::holds_alternative<SendLocal>(*item)) {
      if (!co_await send_local(t)) co_return;
    } else {
      co_await received(t, std::move(std::get<Received>(*item).content));
    }
  }
}

}  // namespace velkaro::daemon::clipboard
