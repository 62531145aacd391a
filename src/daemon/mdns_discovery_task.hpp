#pragma once

// The daemon's one discovery task: it browses for servers all the time and
// announces this machine while the server role is on. What it finds goes
// into the daemon state's list of discovered servers, from which the status
// lists them, and out as serverDiscovered events.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daemon/daemon_state.hpp"
#include "daemon/network/discovery_backend.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon {

using network::DiscoveryBackend;

inline constexpr std::uint16_t kDefaultPeerPort = 24900;

// "velkaro-" and the machine id as 16 lower-case hexadecimal digits, in the
// local domain.
std::string discovery_host_name(std::uint64_t machine_id);

// The addresses written as "[192.168.1.20, 10.0.0.5]".
std::string address_list_text(const std::vector<asio::ip::address>& addresses);

// What the task uses of the machine, so that tests can stand in for it.
struct DiscoveryEnvironment {
  std::function<Result<std::unique_ptr<DiscoveryBackend>>()> create_backend;
  std::function<std::vector<asio::ip::address>()> local_addresses;
  runtime::Clock* clock = nullptr;
};

// Runs for as long as the daemon does and ends only when it is aborted.
// When the announcer cannot be created, browsing cannot start or the
// browser stops, it logs "mDNS discovery error: {}" (once for a failure
// that repeats) and starts again 5 s later.
asio::awaitable<void> mdns_discovery_task(SharedState state, EventSender events,
                                          StatusSnapshot snapshot);
asio::awaitable<void> mdns_discovery_task(SharedState state, EventSender events,
                                          StatusSnapshot snapshot,
                                          DiscoveryEnvironment environment);

}  // namespace velkaro::daemon
