#pragma once
// Relaying a fetch through the server: clients never connect to each other,
// so for a copy that a client offers the server asks that client, over its
// input connection, to open a data connection of its own with a fresh serve
// token, and waits for it. The bytes then flow between the two connections.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "daemon/network/connection.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "daemon/transfer/relay_share.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

inline constexpr std::chrono::seconds kServeWait{15};
// Each direction of a relay copies through one buffer of this size, cut
// into slots that one side fills while the other sends those filled before.
inline constexpr std::size_t kRelayBufferSize = 262'144;
inline constexpr std::size_t kRelaySlots = 4;
inline constexpr std::size_t kRelaySlotSize = kRelayBufferSize / kRelaySlots;

inline constexpr std::string_view kOwnerGone = "the machine with the files is no longer connected";
inline constexpr std::string_view kOwnerSilent = "the machine with the files did not send them";

// The owner's data connection for `offer`, opened with Serve and the token
// this call drew. The token waits at most 15 s and is gone when this returns.
asio::awaitable<Result<std::unique_ptr<network::TlsStream>>> relay_fetch(
    std::shared_ptr<RelayShare> share, MachineId owner, std::uint64_t offer,
    runtime::Clock& clock = runtime::system_clock());

// The server's connector for a copy that client `owner` offers: every call
// runs relay_fetch.
DataConnector relay_connector(std::shared_ptr<RelayShare> share, MachineId owner,
                              std::uint64_t offer);

// Gives a Serve connection to the relay waiting for `token` when `machine`
// is the owner that relay asked; otherwise the connection is dropped and a
// waiting token keeps waiting.
void hand_over_serve(RelayShare& share, std::uint64_t token, MachineId machine,
                     std::unique_ptr<network::TlsStream> stream);

// Copies the bytes of each stream to the other until both have ended; each
// direction ends at its end of stream by shutting down the other socket's
// sending half. A failure on either side closes both and is the result.
asio::awaitable<Result<void>> join_streams(network::TlsStream& a, network::TlsStream& b);

}  // namespace velkaro::daemon::transfer
