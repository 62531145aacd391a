#pragma once

// The introductions after TLS on an input connection: the client's Hello,
// the pairing values of both sides (the client committed to its value in the
// Hello and reveals it only after the server sent its own), and the server's
// Welcome. The server side's reads are handshake-phase reads; the client
// reads whole messages.

#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol/message.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/network/version_exchange.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

inline constexpr std::string_view kAppVersion = "0.9.6";
// How long the server waits for the client's pairing value.
inline constexpr std::chrono::seconds kRevealLimit{10};
// How long the client waits for the server's first answer before it shows
// the code made from the keys alone.
inline constexpr std::chrono::seconds kLegacyCodeDelay{2};

// The client's Hello without its commitment, which the exchange adds. With
// no display of its own it announces one made-up display "Primary".
core::protocol::HelloMessage make_client_hello(core::MachineId machine_id, std::string machine_name,
                                               std::vector<core::protocol::MonitorInfo> monitors);
// The server's Welcome: machine 0, no made-up display.
core::protocol::WelcomeMessage make_welcome(std::string machine_name,
                                            std::vector<core::protocol::MonitorInfo> monitors);

// The code both users compare; `legacy` when it was made from the keys alone.
struct PairingOutcome {
  std::string code;
  bool legacy = false;
  friend bool operator==(const PairingOutcome&, const PairingOutcome&) = default;
};

// ---- the server's side ----------------------------------------------------

// The client's first message: a Hello, or a DataOpen for a data connection.
using ClientOpening = std::variant<core::protocol::HelloMessage, core::protocol::DataOpen>;

// Reads and decodes the client's first message under the handshake-phase
// limit. Nothing when the connection is to be closed without an error: the
// client left or sent a bad length (both logged), sent a message other than
// Hello or DataOpen ("Expected Hello message from {}"), or named machine 0,
// which stands for this machine (`report` gets a user log text). An error
// when the payload could not be read or does not decode.
asio::awaitable<Result<std::optional<ClientOpening>>> read_client_opening(
    TlsStream& stream, const std::string& address, const Report& report);

// Whether the client takes part in the exchange of pairing values.
bool uses_pairing_values(const core::protocol::HelloMessage& hello);

// What the server's exchange needs of the daemon state.
struct ServerPairingHooks {
  // A trusted client is never paused and its break-offs are not counted.
  bool trusted = false;
  // Whether new pairings wait (drops old break-offs).
  std::function<asio::awaitable<bool>()> paused;
  // Counts one break-off.
  std::function<asio::awaitable<void>()> record_break_off;
  // User log entries (level "warn", source "Network").
  Report report;
};

// Sends the server's pairing value and checks the client's reveal within
// 10 s; gives the code, or the text of why the pairing broke off.
asio::awaitable<Result<PairingOutcome>> server_pairing_reveal(
    TlsStream& stream, const std::string& address, const core::protocol::HelloMessage& hello,
    std::string_view own_fingerprint, std::string_view client_fingerprint,
    runtime::Clock& clock = runtime::system_clock());

// The whole pairing step of the server: the legacy code for a client that
// takes no part; otherwise the pause check (untrusted clients), the reveal,
// and on failure the user log entry and the break-off count. An error means
// the connection ends.
asio::awaitable<Result<PairingOutcome>> server_pairing_exchange(
    TlsStream& stream, const std::string& address, const core::protocol::HelloMessage& hello,
    std::string_view own_fingerprint, std::string_view client_fingerprint,
    const ServerPairingHooks& hooks, runtime::Clock& clock = runtime::system_clock());

std::string pairing_refused_entry(std::string_view machine_name, std::string_view address);
std::string pairing_broke_off_entry(std::string_view machine_name, std::string_view address,
                                    std::string_view reason);

// ---- the client's side ----------------------------------------------------

// Publishes a code on the client (status, and the log entry on first contact).
using CodeNotice = std::function<asio::awaitable<void>(const PairingOutcome&)>;

// Draws the pairing value, sends `hello` with its commitment, and reads the
// server's answers up to the Welcome: a PairingNonce is answered with the
// value and its code published; after 2 s without an answer the legacy code
// is published.
asio::awaitable<Result<core::protocol::WelcomeMessage>> client_hello_exchange(
    TlsStream& stream, core::protocol::HelloMessage hello, std::string_view own_fingerprint,
    std::string_view server_fingerprint, const CodeNotice& notice,
    runtime::Clock& clock = runtime::system_clock());

// The client's log entry for a code on first contact.
std::string pairing_code_entry(std::string_view host, std::string_view code, bool legacy);

}  // namespace velkaro::daemon::network
