#pragma once
// Answering the requests of a data connection from this machine's offers:
// each Request is answered, in the order they came, with Ready and exactly
// the announced bytes of the file, or with Refused and a reason, after which
// the connection goes on. The server serves its own offers with it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/protocol/peer_records.hpp"
#include "daemon/files/local_offers.hpp"
#include "daemon/network/connection.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Two buffers of this size carry the served files, whatever their size: one
// is sent while the file is read into the other.
inline constexpr std::size_t kServeBufferSize = 262'144;

inline constexpr std::string_view kNoLongerOffered = "the copy is no longer offered";
inline constexpr std::string_view kFileBecameShorter =
    "a copied file became shorter while it was sent";

// "unexpected {} on a serving connection" with the message's diagnostic form:
// Ready { length: 5 }, Refused { reason: "x" }.
std::string unexpected_on_serving(const core::protocol::DataMessage& message);

// Serves requests until the other side closes between two frames (no error)
// or something fails: a frame out of bounds or undecodable, a Ready or
// Refused received, a file that became shorter while it was sent, or a
// failed write.
asio::awaitable<Result<void>> serve_offer_requests(network::TlsStream& stream,
                                                   std::shared_ptr<files::OfferQueue> offers);

}  // namespace velkaro::daemon::transfer
