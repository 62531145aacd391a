#pragma once

// Both sides of the version handshake on a plain TCP connection, and the
// limit within which a peer that has not been admitted must get through it.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::network {

// A peer that has not been admitted gets this long in all for the version
// handshake, TLS and its first message.
inline constexpr std::chrono::seconds kAdmissionLimit{10};

// "ip:port", an IPv6 address in square brackets.
std::string socket_address_text(const asio::ip::tcp::endpoint& endpoint);

// Texts that go to the user's log as well as to the diagnostic log.
using Report = std::function<void(const std::string&)>;

// The server's side: reads the client's record and answers it. True when the
// client's generations were accepted and TLS may begin; otherwise the
// connection is closed.
asio::awaitable<bool> serve_version_handshake(asio::ip::tcp::socket& socket,
                                              const std::string& address, const Report& report);

// The same within `deadline`; past it the connection is closed with the info
// line "Client {} disconnected before handshake".
asio::awaitable<bool> serve_version_handshake_until(asio::ip::tcp::socket& socket,
                                                    const std::string& address,
                                                    runtime::Clock& clock,
                                                    runtime::Clock::time_point deadline,
                                                    const Report& report);

// The client's side: sends the client record and checks the answer.
asio::awaitable<Result<void>> client_version_handshake(asio::ip::tcp::socket& socket);

}  // namespace velkaro::daemon::network
