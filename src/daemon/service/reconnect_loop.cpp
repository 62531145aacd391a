#include "daemon/service/reconnect_loop.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "daemon/daemon_log.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/status.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

namespace ev = ipc::messages::event;
using core::protocol::Message;
using namespace std::chrono_literals;

namespace {

constexpr auto kFirstDelay = 1s;
constexpr auto kLongestDelay = 30s;
// A session that lasted longer than this starts the delays over.
constexpr auto kLongSession = 30s;

}  // namespace

std::string server_identifier(std::string_view host, std::uint16_t port) {
  std::string id = "server-";
  for (char ch : host) id.push_back(ch == '.' ? '-' : ch);
  return id + "-" + std::to_string(port);
}

ipc::records::DiscoveredServer connected_server_record(const std::string& host,
                                                       std::uint16_t port) {
  return ipc::records::DiscoveredServer{server_identifier(host, port), host, host, port};
}

asio::awaitable<void> reconnect_loop(ReconnectStart start, ReconnectHooks hooks) {
  auto& c = start.context;
  auto& clock = *hooks.clock;
  const std::string target = start.host + ":" + std::to_string(start.port);
  runtime::Clock::duration delay = kFirstDelay;
  for (;;) {
    auto sender = runtime::broadcast_channel<Message>(kRoleChannelCapacity);
    auto receiver = sender.subscribe();
    {
      auto guard = co_await c.state->write();
      guard->connected_server = connected_server_record(start.host, start.port);
      guard->is_idle = false;
      guard->client_sender = std::move(sender);
      co_await refresh_status(*guard, c.snapshot);
      c.events.send(ev::ConnectedToServer{*guard->connected_server});
    }

    const auto began = clock.now();
    // Named first: g++ 12 destroys a temporary argument of an awaited call
    // twice.
    ClientSessionStart session{start.host, start.port,          c.state,    c.events,
                               c.snapshot, std::move(receiver), hooks.clock};
    auto ended = co_await hooks.session(std::move(session));
    if (!ended) {
      const std::string& text = ended.error().error.text();
      daemon_log().error("Failed to connect to {}: {}", target, text);
      co_await push_daemon_log(c.state, c.events, "error", "Network",
                               "Connection to " + target + " failed: " + text);
      {
        auto guard = co_await c.state->write();
        if (auto left = std::exchange(guard->connected_server, std::nullopt)) {
          c.events.send(ev::DisconnectedFromServer{left->id, "Connection failed: " + text});
        }
        guard->client_sender.reset();
        guard->shown_pairing_code.reset();
        guard->shown_code_legacy = false;
        guard->awaiting_approval = false;
        if (ended.error().server_key_changed) {
          // The user decides whether to trust the new key and connects again.
          guard->is_idle = !guard->is_server;
          co_await refresh_status(*guard, c.snapshot);
          co_return;
        }
      }
    }
    {
      auto guard = co_await c.state->write();
      guard->is_idle = false;
      co_await refresh_status(*guard, c.snapshot);
    }
    if (clock.now() - began > kLongSession) delay = kFirstDelay;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(delay).count();
    co_await push_daemon_log(c.state, c.events, "info", "Network",
                             fmt::format("Reconnecting to {} in {} s", target, whole));
    co_await clock.sleep_for(delay);
    delay = std::min<runtime::Clock::duration>(delay * 2, kLongestDelay);
  }
}

}  // namespace velkaro::daemon::service
