#include "daemon/topology/topology_broadcast.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "daemon/service_log.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::topology {

namespace {

// Queues a message on the link's input queue without waiting.
bool send_peer_message(const network::PeerLink& link, const core::protocol::Message& message) {
  return network::try_queue_frame(link, core::protocol::encode_message(message));
}

asio::awaitable<void> disconnect_client(const network::ClientTable& clients,
                                        const std::string& peer_id) {
  auto table = co_await clients->lock();
  for (const auto& [machine, entry] : *table) {
    if (entry.peer_id != peer_id) continue;
    // Goodbye goes first on the input queue; the close marker follows it.
    send_peer_message(entry.link, core::protocol::Goodbye{});
    network::link_close(entry.link);
    service_log().info("Disconnected {} at the server's request", entry.machine_name);
    co_return;
  }
}

struct Recipient {
  std::string machine_name;
  network::PeerLink link;
};

asio::awaitable<void> deliver(const network::ClientTable& clients,
                              const core::protocol::Message& message) {
  std::vector<Recipient> recipients;
  {
    auto table = co_await clients->lock();
    recipients.reserve(table->size());
    for (const auto& [machine, entry] : *table) {
      recipients.push_back(Recipient{entry.machine_name, network::link_handle_clone(entry.link)});
    }
  }
  const auto bytes = core::protocol::encode_message(message);
  for (const auto& r : recipients) {
    if (!co_await network::queue_bulk_frame(r.link, bytes)) {
      service_log().debug("{} left before the network update reached it", r.machine_name);
    }
  }
}

}  // namespace

asio::awaitable<void> run_topology_broadcast(
    runtime::WatchReceiver<bool> shutdown,
    runtime::BroadcastReceiver<core::protocol::Message> messages,
    runtime::Receiver<std::string> disconnects, network::ClientTable clients) {
  bool disconnects_open = true;
  for (;;) {
    auto stop = runtime::on_changed(shutdown);
    auto published = runtime::on_broadcast(messages);
    std::optional<std::string> disconnect;
    bool stopping = false;
    if (disconnects_open) {
      auto request = runtime::on_receive(disconnects);
      const auto which =
          co_await runtime::select(runtime::SelectOrder::kFixed, stop, request, published);
      if (which == 0) stopping = true;
      if (which == 1) {
        if (!request.value) {
          disconnects_open = false;
          continue;
        }
        disconnect = std::move(request.value);
      }
    } else {
      stopping = co_await runtime::select(runtime::SelectOrder::kFixed, stop, published) == 0;
    }

    if (stopping) {
      service_log().debug("Network topology broadcast task received shutdown");
      co_return;
    }
    if (disconnect) {
      co_await disconnect_client(clients, *disconnect);
      continue;
    }
    auto& result = *published.result;
    if (result) {
      co_await deliver(clients, *result);
    } else if (result.error().is_lagged()) {
      service_log().debug("Network topology broadcast lagged by {} messages",
                          result.error().lagged);
    } else {
      co_return;
    }
  }
}

}  // namespace velkaro::daemon::topology
