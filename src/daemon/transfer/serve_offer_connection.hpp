#pragma once
// Serving this machine's offered copies to its server: when the server asks
// for a copy over the input connection, the client opens a data connection
// of its own, declares it with the server's token, and from then on answers
// the server's Requests from the offers queue until the server closes it.

#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

#include "daemon/files/local_offers.hpp"
#include "daemon/network/data_channel.hpp"
#include "runtime/clock.hpp"

namespace velkaro::daemon::transfer {

// Connects to the target's server (its address, this machine's identity and
// the key pinned on the input connection), sends DataOpen{Serve{token}} with
// the target's machine id and serves Requests. It runs detached and gives no
// result: a close by the server between two frames ends it quietly, any
// failure with the debug line "Serving files to the server: <error>".
// Only the offers still in `offers` are served, whatever the sharing
// settings say now.
asio::awaitable<void> serve_offer_connection(network::DataTarget target,
                                             std::shared_ptr<files::OfferQueue> offers,
                                             std::uint64_t token,
                                             runtime::Clock& clock = runtime::system_clock());

}  // namespace velkaro::daemon::transfer
