#pragma once
// The server's side of one accepted connection: the version handshake, TLS
// and the first message, then for a client machine's input connection the
// pairing code, the trust decision or the user's approval, registration and
// the message loop until the client leaves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "core/protocol/message.hpp"
#include "daemon/clipboard/server_clipboard.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/connection.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::service {

// How long the approval wait sleeps between looks at the user's decision.
inline constexpr std::chrono::milliseconds kApprovalPoll{500};
// More waiting pairing requests than this are refused.
inline constexpr std::size_t kMaxPendingRequests = 16;
// Longest machine or display name, and most displays, a peer may announce.
inline constexpr std::size_t kMaxPeerNameBytes = 255;
inline constexpr std::size_t kMaxPeerDisplays = 64;

struct ServerSessionInputs {
  // Made on a connection strand of its own; the session runs there too.
  std::unique_ptr<asio::ip::tcp::socket> socket;
  asio::ip::tcp::endpoint peer;
  SharedState state;
  EventSender events;
  StatusSnapshot snapshot;
  clipboard::ServerClipboardSender clipboard;
  std::shared_ptr<clipboard::ClipboardShare> share;
  runtime::Clock* clock = &runtime::system_clock();
};

// Serves the connection to its end. Most endings are no error (a peer of
// another generation, a refused or broken pairing, a rejection, the client
// leaving); an error carries a text for the listener's log line.
asio::awaitable<Result<void>> serve_client(ServerSessionInputs inputs);

// Encodes `message` and writes it as one frame.
asio::awaitable<Result<void>> send_client_frame(network::TlsStream& stream,
                                                const core::protocol::Message& message);

// The text for a peer whose generations were refused; nothing when they
// were not.
std::optional<std::string> peer_version_text(bool refused, std::string_view who,
                                             std::uint32_t oldest, std::uint32_t newest);

// "peer-" and the machine id in 16 lower-case hexadecimal digits.
std::string client_peer_id(std::uint64_t machine_id);

// Why a machine or display list is refused; nothing when it is within bounds.
std::optional<std::string> peer_bounds_problem(
    std::string_view machine_name, const std::vector<core::protocol::MonitorInfo>& monitors);

}  // namespace velkaro::daemon::service
