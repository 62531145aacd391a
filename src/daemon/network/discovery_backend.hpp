#pragma once

// What discovery needs of a multicast DNS announcer and browser: create it,
// browse a service type, build a service description, register it and
// unregister it. Browse events arrive on a queue.

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

struct ServiceInfo {
  std::string service_type;  // "_velkaro._tcp.local."
  std::string instance;      // one label; may hold dots
  std::string host;          // "velkaro-….local."
  std::vector<asio::ip::address> addresses;
  std::uint16_t port = 0;
  // Keep the announced addresses in step with the machine's interfaces.
  bool automatic_addresses = true;
  // The instance, a dot and the service type.
  std::string fullname() const { return instance + "." + service_type; }
};

// Checks the names: an instance of 1 to 63 bytes, a service type and a host
// of valid labels ending in "local.", at least one address.
Result<ServiceInfo> build_service_info(std::string service_type, std::string instance,
                                       std::string host, std::vector<asio::ip::address> addresses,
                                       std::uint16_t port);

struct ServiceResolved {
  std::string fullname;
  std::vector<asio::ip::address> addresses;
  std::uint16_t port = 0;
  friend bool operator==(const ServiceResolved&, const ServiceResolved&) = default;
};
struct ServiceRemoved {
  std::string fullname;
  friend bool operator==(const ServiceRemoved&, const ServiceRemoved&) = default;
};
struct BrowseFailure {
  std::string text;
  friend bool operator==(const BrowseFailure&, const BrowseFailure&) = default;
};
using BrowseEvent = std::variant<ServiceResolved, ServiceRemoved, BrowseFailure>;

class DiscoveryBackend {
 public:
  virtual ~DiscoveryBackend() = default;
  // Starts browsing; events of every browse arrive on the returned queue.
  virtual Result<runtime::Receiver<BrowseEvent>> browse(const std::string& service_type) = 0;
  // Announces the service; gives its full name.
  virtual Result<std::string> register_service(const ServiceInfo& info) = 0;
  // Withdraws an announcement.
  virtual Result<void> unregister_service(const std::string& fullname) = 0;
};

}  // namespace velkaro::daemon::network
