#include "daemon/clipboard/server_clipboard_task.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/protocol/clipboard_chunks.hpp"
#include "core/protocol/message.hpp"
#include "daemon/clipboard/clipboard_copy_destination.hpp"
#include "daemon/clipboard/clipboard_relay.hpp"
#include "daemon/clipboard/read_clipboard_to_send.hpp"
#include "daemon/clipboard/received_copy.hpp"
#include "daemon/clipboard_log.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/peer_link.hpp"
#include "daemon/transfer/relay_fetch.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::clipboard {

namespace {

namespace proto = core::protocol;
namespace ev = ipc::messages::event;
using Deliveries = std::vector<ClipboardDelivery>;

struct ServerTask {
  SharedState state;
  network::ClientTable clients;
  std::shared_ptr<ClipboardShare> share;
  EventSender events;
  ClipboardSource clipboard;
  std::shared_ptr<ClipboardTaskState> read = std::make_shared<ClipboardTaskState>();
  ClipboardRelay relay;
  transfer::CopyReceive receive;
};

struct Recipient {
  std::string machine_name;
  network::PeerLink link;
};

asio::awaitable<std::optional<Recipient>> find_client(const network::ClientTable& clients,
                                                      core::MachineId machine) {
  if (!clients) co_return std::nullopt;
  auto table = co_await clients->lock();
  const auto entry = table->find(machine);
  if (entry == table->end()) co_return std::nullopt;
  co_return Recipient{entry->second.machine_name, network::link_handle_clone(entry->second.link)};
}

asio::awaitable<std::string> machine_name(const SharedState& state) {
  auto guard = co_await state->read();
  co_return guard->machine_name;
}

void left_before_sent(core::MachineId machine) {
  clipboard_log().debug("Machine {} left before its clipboard was sent", machine);
}

asio::awaitable<void> deliver_to_client(ServerTask& t, const ClipboardDelivery& d) {
  auto client = co_await find_client(t.clients, d.machine);
  if (!client) {
    left_before_sent(d.machine);
    co_return;
  }
  for (auto& chunk : proto::split_clipboard_chunks(d.generation, *d.content)) {
    auto bytes = proto::encode_message(proto::Message{std::move(chunk)});
    auto link = network::link_handle_clone(client->link);
    if (!co_await network::queue_bulk_frame(std::move(link), std::move(bytes))) {
      clipboard_log().warn("Failed to send the clipboard to {}", client->machine_name);
      left_before_sent(d.machine);
      co_return;
    }
  }
  co_await push_daemon_log(
      t.state, t.events, "info", "Clipboard",
      "Sent " + files::format_size(d.content->size()) + " to " + client->machine_name);
}

asio::awaitable<void> deliver_here(ServerTask& t, const ClipboardDelivery& d) {
  const ConnectorForOffer connector_for =
      [&t](std::uint64_t offer) -> std::optional<transfer::DataConnector> {
    const auto owner = offer_owner(*t.share, offer);
    if (!owner) {
      clipboard_log().warn("No machine is known to offer copy {}", offer);
      return std::nullopt;
    }
    return transfer::relay_connector(t.share, *owner, offer);
  };
  const transfer::CopyHandles handles{t.state, t.events,
                                      clipboard_copy_destination(t.read, t.clipboard)};
  std::vector<std::uint8_t> content(*d.content);
  co_await put_received_copy(std::move(content), connector_for, handles, t.read, t.clipboard,
                             t.receive);
}

asio::awaitable<void> hand_out(ServerTask& t, Deliveries deliveries) {
  for (const auto& d : deliveries) {
    if (d.machine != 0) {
      co_await deliver_to_client(t, d);
    } else {
      co_await deliver_here(t, d);
    }
  }
}

void add(Deliveries& list, std::optional<ClipboardDelivery> d) {
  if (d) list.push_back(std::move(*d));
}

asio::awaitable<void> on_item(ServerTask& t, ActiveMachineChanged changed) {
  Deliveries deliveries;
  if (changed.previous == 0) {
    auto outcome = co_await read_clipboard_to_send(t.read, t.clipboard, t.state, t.events);
    if (auto* content = std::get_if<ContentToSend>(&outcome)) {
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(content->bytes));
      add(deliveries, set_latest_clipboard(t.relay, 0, std::move(bytes)));
    } else if (auto* refused = std::get_if<RefusedToSend>(&outcome)) {
      const auto name = co_await machine_name(t.state);
      auto notice = copy_stayed_notice(name, refused->reason);
      co_await deliver_notice(std::move(notice), changed.current, t.clients, t.events);
    }
  }
  t.relay.active = changed.current;
  add(deliveries, take_clipboard_for(t.relay, changed.current));
  co_await hand_out(t, std::move(deliveries));
}

asio::awaitable<void> on_item(ServerTask& t, ReceivedFrom received) {
  if (const auto offer = content_offer_id(received.content)) {
    remember_offer_owner(*t.share, *offer, received.machine);
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(received.content));
  Deliveries deliveries;
  add(deliveries, set_latest_clipboard(t.relay, received.machine, std::move(bytes)));
  co_await hand_out(t, std::move(deliveries));
}

asio::awaitable<void> on_item(ServerTask& t, MachineLeft left) {
  t.relay.delivered.erase(left.machine);
  co_return;
}

asio::awaitable<void> on_item(ServerTask& t, RelayNotice notice) {
  // Named first: g++ 12 may destroy a braced temporary inside a co_await
  // expression twice.
  proto::NoticeMessage relayed{std::move(notice.title), std::move(notice.body)};
  co_await deliver_notice(std::move(relayed), t.relay.active, t.clients, t.events);
}

}  // namespace

asio::awaitable<void> deliver_notice(proto::NoticeMessage notice, core::MachineId target,
                                     const network::ClientTable& clients, EventSender events) {
  if (target == 0) {
    events.send(
        ipc::messages::IpcEvent{ev::Notice{std::move(notice.title), std::move(notice.body)}});
    co_return;
  }
  auto client = co_await find_client(clients, target);
  if (!client) co_return;
  auto bytes = proto::encode_message(proto::Message{std::move(notice)});
  if (!co_await network::queue_bulk_frame(std::move(client->link), std::move(bytes))) {
    clipboard_log().warn("Failed to send a notice to {}", client->machine_name);
  }
}

asio::awaitable<void> server_clipboard_task(SharedState state, network::ClientTable clients,
                                            std::shared_ptr<ClipboardShare> share,
                                            ServerClipboardReceiver queue, EventSender events,
                                            ClipboardSource clipboard) {
  ServerTask t;
  t.state = std::move(state);
  t.clients = std::move(clients);
  t.share = std::move(share);
  t.events = std::move(events);
  t.clipboard = std::move(clipboard);
  {
    auto guard = co_await t.state->read();
    t.read->read.offers = guard->offers;
  }
  while (auto item = co_await queue.receive()) {
    bool shared = false;
    {
      auto guard = co_await t.state->read();
      shared = guard->settings.share_clipboard;
    }
    if (!shared) continue;
    const auto handle = [&t](auto& e) { return on_item(t, std::move(e)); };
    co_await std::visit(handle, *item);
  }
}

}  // namespace velkaro::daemon::clipboard
