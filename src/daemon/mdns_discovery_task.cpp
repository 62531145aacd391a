#include "daemon/mdns_discovery_task.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <optional>

#include "daemon/daemon_log.hpp"
#include "daemon/machine_identity.hpp"
#include "daemon/network/local_addresses.hpp"
#include "daemon/network/mdns_responder.hpp"
#include "daemon/network/network_log.hpp"
#include "daemon/status.hpp"
#include "runtime/interval.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon {
namespace {

using ipc::messages::IpcEvent;
using network::BrowseEvent;
using network::BrowseFailure;
using network::build_service_info;
using network::instance_name_from_fullname;
using network::is_usable_address;
using network::kServiceType;
using network::mdns_log;
using network::ServiceRemoved;
using network::ServiceResolved;

namespace rec = ipc::records;

constexpr auto kCheckEvery = std::chrono::seconds(2);
constexpr auto kErrorPause = std::chrono::seconds(1);
// A machine whose only network is loopback cannot join the group; it may
// get a network later, so discovery starts again this often.
constexpr auto kRetryEvery = std::chrono::seconds(5);

struct Names {
  std::string instance;
  std::string host;
  std::string own_fullname;
};

class DiscoveryLoop {
 public:
  DiscoveryLoop(SharedState state, EventSender events, StatusSnapshot snapshot,
                DiscoveryEnvironment env, Names names, std::unique_ptr<DiscoveryBackend> backend)
      : state_(std::move(state)),
        events_(std::move(events)),
        snapshot_(std::move(snapshot)),
        env_(std::move(env)),
        names_(std::move(names)),
        backend_(std::move(backend)) {}

  asio::awaitable<void> check_announcement() {
    bool announce = false;
    std::uint16_t port = kDefaultPeerPort;
    {
      auto guard = co_await state_->read();
      announce = guard->is_server && !guard->is_idle;
      port = guard->listening_port.value_or(kDefaultPeerPort);
    }
    if (announce && !registered_) {
      const auto addresses = env_.local_addresses();
      auto info = build_service_info(std::string(kServiceType), names_.instance, names_.host,
                                     addresses, port);
      if (!info) {
        mdns_log().warn("Failed to build mDNS service info: {}", info.error().text());
        co_return;
      }
      info->automatic_addresses = true;
      auto fullname = backend_->register_service(*info);
      if (!fullname) {
        mdns_log().warn("Failed to register mDNS service: {}", fullname.error().text());
        co_return;
      }
      mdns_log().info("Advertising as server: {} on port {} at {}", names_.instance, port,
                      address_list_text(addresses));
      registered_ = std::move(*fullname);
    } else if (!announce && registered_) {
      auto gone = backend_->unregister_service(*registered_);
      if (!gone) {
        mdns_log().warn("Failed to unregister mDNS service {}: {}", *registered_,
                        gone.error().text());
      } else {
        mdns_log().info("Stopped mDNS server advertisement");
      }
      registered_.reset();
    }
  }

  asio::awaitable<void> on_removed(const ServiceRemoved& removed) {
    mdns_log().info("Peer left: {}", removed.fullname);
    auto guard = co_await state_->write();
    std::erase_if(guard->discovered_servers,
                  [&](const rec::DiscoveredServer& s) { return s.id == removed.fullname; });
    co_await store_status(snapshot_, build_daemon_status(*guard));
  }

  asio::awaitable<void> on_resolved(const ServiceResolved& found) {
    const auto own = env_.local_addresses();
    const bool is_own_address = std::any_of(
        found.addresses.begin(), found.addresses.end(), [&](const asio::ip::address& a) {
          return std::find(own.begin(), own.end(), a) != own.end();
        });
    if (found.fullname == names_.own_fullname || is_own_address) {
      mdns_log().debug("Ignoring local mDNS service: {} at {}", found.fullname,
                       address_list_text(found.addresses));
      co_return;
    }
    const std::string name = instance_name_from_fullname(found.fullname);
    std::optional<asio::ip::address> chosen;
    for (const auto& a : found.addresses) {
      if (a.is_v4() && is_usable_address(a)) {
        chosen = a;
        break;
      }
    }
    if (!chosen) {
      for (const auto& a : found.addresses) {
        if (is_usable_address(a)) {
          chosen = a;
          break;
        }
      }
    }
    if (!chosen) {
      mdns_log().debug("Ignoring mDNS service without usable LAN address: {} at {}", found.fullname,
                       address_list_text(found.addresses));
      co_return;
    }
    const std::string address = chosen->to_string();
    mdns_log().info("Discovered peer: {} at {}:{}", name, address, found.port);
    const rec::DiscoveredServer record{found.fullname, name, address, found.port};
    {
      auto guard = co_await state_->write();
      auto& list = guard->discovered_servers;
      if (std::none_of(list.begin(), list.end(),
                       [&](const rec::DiscoveredServer& s) { return s.id == record.id; })) {
        list.push_back(record);
      }
      co_await store_status(snapshot_, build_daemon_status(*guard));
    }
    events_.send(IpcEvent{ipc::messages::event::ServerDiscovered{record}});
  }

  asio::awaitable<Result<void>> run() {
    auto& clock = *env_.clock;
    runtime::Interval ticks(clock, kCheckEvery, runtime::MissedTick::kDelay);
    mdns_log().info("Browsing for servers; advertisement will follow server mode state");
    auto browsed = backend_->browse(std::string(kServiceType));
    if (!browsed) co_return std::unexpected(std::move(browsed.error()));
    runtime::Receiver<BrowseEvent> stream = std::move(*browsed);
    for (;;) {
      auto browse = runtime::on_receive(stream);
      const std::size_t which =
          co_await runtime::select(runtime::SelectOrder::kRandomStart, ticks, browse);
      if (which == 0) {
        co_await check_announcement();
        continue;
      }
      if (!browse.value) co_return fail("the mDNS browser stopped");
      if (const auto* failure = std::get_if<BrowseFailure>(&*browse.value)) {
        mdns_log().warn("mDNS error: {}", failure->text);
        co_await clock.sleep_for(kErrorPause);
      } else if (const auto* removed = std::get_if<ServiceRemoved>(&*browse.value)) {
        co_await on_removed(*removed);
      } else if (const auto* resolved = std::get_if<ServiceResolved>(&*browse.value)) {
        co_await on_resolved(*resolved);
      }
    }
  }

 private:
  SharedState state_;
  EventSender events_;
  StatusSnapshot snapshot_;
  DiscoveryEnvironment env_;
  Names names_;
  std::unique_ptr<DiscoveryBackend> backend_;
  std::optional<std::string> registered_;
};

}  // namespace

std::string discovery_host_name(std::uint64_t machine_id) {
  return fmt::format("velkaro-{:016x}.local.", machine_id);
}

std::string address_list_text(const std::vector<asio::ip::address>& addresses) {
  std::string out = "[";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i != 0) out += ", ";
    out += addresses[i].to_string();
  }
  return out + "]";
}

asio::awaitable<void> mdns_discovery_task(SharedState state, EventSender events,
                                          StatusSnapshot snapshot) {
  DiscoveryEnvironment env;
  env.create_backend = []() -> Result<std::unique_ptr<DiscoveryBackend>> {
    auto made = network::MdnsResponder::create();
    if (!made) return std::unexpected(std::move(made.error()));
    return std::unique_ptr<DiscoveryBackend>(std::move(*made));
  };
  env.local_addresses = [] { return network::usable_local_addresses(); };
  env.clock = &runtime::system_clock();
  co_await mdns_discovery_task(std::move(state), std::move(events), std::move(snapshot),
                               std::move(env));
}

asio::awaitable<void> mdns_discovery_task(SharedState state, EventSender events,
                                          StatusSnapshot snapshot, DiscoveryEnvironment env) {
  Names names;
  std::uint64_t machine_id = 0;
  {
    auto guard = co_await state->read();
    names.instance = guard->machine_name;
    machine_id = guard->settings.machine_id.value_or(0);
  }
  if (machine_id == 0) machine_id = derive_machine_id(names.instance);
  names.host = discovery_host_name(machine_id);
  names.own_fullname = names.instance + "." + std::string(kServiceType);
  if (!env.clock) env.clock = &runtime::system_clock();

  mdns_log().info("Starting mDNS discovery for service type: {}", kServiceType);
  // The same failure again and again is reported once.
  std::optional<std::string> reported;
  for (;;) {
    Result<void> ended;
    if (auto backend = env.create_backend()) {
      DiscoveryLoop loop(state, events, snapshot, env, names, std::move(*backend));
      ended = co_await loop.run();
    } else {
      ended = std::unexpected(std::move(backend.error()));
    }
    const std::string text = ended ? std::string("the mDNS browser stopped") : ended.error().text();
    if (text != reported) {
      daemon_log().error("mDNS discovery error: {}", text);
      reported = text;
    } else {
      mdns_log().debug("mDNS discovery error: {}", text);
    }
    co_await env.clock->sleep_for(kRetryEvery);
  }
}

}  // namespace velkaro::daemon
