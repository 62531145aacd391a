#pragma once

// Velkaro's own multicast DNS announcer and browser on UDP port 5353
// (IPv4 group 224.0.0.251). It shares the port with other responders on the
// machine, answers questions about the services it announces, repeats each
// announcement once after a second and sends goodbyes when one is withdrawn;
// it browses with questions spaced ever further apart (up to a minute),
// caches what others announce for as long as they say, and reports a service
// once its port and an address are known, again when they change, and when
// it goes. All its work runs on a thread of its own.

#include <asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "daemon/network/discovery_backend.hpp"

namespace velkaro::daemon::network {

struct MdnsOptions {
  std::uint16_t port = 5353;
  asio::ip::address_v4 group = asio::ip::make_address_v4("224.0.0.251");
  // How often the announced addresses are compared with the machine's.
  std::chrono::seconds address_check{10};
};

class MdnsResponder final : public DiscoveryBackend {
 public:
  // Opens and joins the socket; fails when the port cannot be shared.
  static Result<std::unique_ptr<MdnsResponder>> create(MdnsOptions options = {});
  ~MdnsResponder() override;

  Result<runtime::Receiver<BrowseEvent>> browse(const std::string& service_type) override;
  Result<std::string> register_service(const ServiceInfo& info) override;
  Result<void> unregister_service(const std::string& fullname) override;

  struct Impl;

 private:
  explicit MdnsResponder(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace velkaro::daemon::network
