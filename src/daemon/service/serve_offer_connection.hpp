#pragma once
// Serving a copy of files this machine offered, when the server asks for it
// on behalf of another machine. Until files are shared between machines the
// request is only noted.

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/ids.hpp"
#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::service {

struct ServeOfferStart {
  std::string server_fingerprint;
  asio::ip::tcp::endpoint server_address;
  std::shared_ptr<const security::LocalIdentity> identity;
  core::MachineId machine_id = 0;
  std::shared_ptr<OfferQueue> offers;
  std::uint64_t offer = 0;
  std::uint64_t token = 0;
};

// Opens its own data connection to the server and serves the offer.
asio::awaitable<void> serve_offer_connection(ServeOfferStart start);

}  // namespace velkaro::daemon::service
