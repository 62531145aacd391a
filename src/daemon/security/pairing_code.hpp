#pragma once

// The six-digit code that both users compare before a first pairing. The
// client commits to a random value in its Hello before it sees the server's
// value and reveals it afterwards, so neither side can steer the code; the
// code hashes both fingerprints and both values.

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "runtime/clock.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::security {

using PairingNonce = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;

// 32 bytes from the system's secure random source; an error when it fails,
// so that a weak value is never used.
Result<PairingNonce> new_pairing_nonce();

// SHA-256 over the commitment label and the value.
Digest pairing_commitment(std::span<const std::uint8_t> nonce);

// The code both sides compute, arguments in this order on both sides.
std::string pairing_code(std::string_view client_fingerprint, std::string_view server_fingerprint,
                         std::span<const std::uint8_t> client_nonce,
                         std::span<const std::uint8_t> server_nonce);

// The code of a peer that takes no part in the exchange: the two
// fingerprints alone, in either order.
std::string legacy_pairing_code(std::string_view a, std::string_view b);

// "ddd ddd" from the first four bytes of a digest (big-endian) modulo 10^6.
std::string code_from_digest(std::span<const std::uint8_t> digest);

// Whether a revealed value is the one committed to (32 bytes and the same
// commitment).
bool reveal_matches(std::span<const std::uint8_t> revealed,
                    std::span<const std::uint8_t> commitment);

// Texts of a pairing that breaks off on the server.
inline constexpr std::string_view kRevealMissing = "the client did not reveal its pairing value";
inline constexpr std::string_view kRevealLeft =
    "the client left before revealing its pairing value";
inline constexpr std::string_view kRevealOther =
    "the client sent something else than its pairing value";
inline constexpr std::string_view kRevealMismatch =
    "the client's pairing value does not match what its Hello committed to";
inline constexpr std::string_view kPausedTitle = "Pairing paused";
inline constexpr std::string_view kPausedBody =
    "Pairings broke off repeatedly, as when a machine in between tries codes. New requests wait a "
    "minute.";
// The tail of the client's log entry for a legacy code.
inline constexpr std::string_view kLegacyCodeTail =
    ". The server's release makes it from the keys alone, which does not rule out a machine in "
    "between; update the server before pairing";

// Pairings that broke off within the last minute. Three of them pause new
// pairings of untrusted clients until the oldest is a minute old. Not
// thread-safe: the daemon keeps it in its shared state, under the state's lock.
class PairingBreakOffs {
 public:
  explicit PairingBreakOffs(runtime::Clock& clock) : clock_(&clock) {}

  // Drops entries of 60 whole seconds or older; true while 3 or more remain.
  bool paused();
  // Records a break-off now; true when this one begins the pause (the
  // moment to tell the user, once).
  bool record();

  std::size_t size() const { return instants_.size(); }

 private:
  runtime::Clock* clock_;
  std::deque<runtime::Clock::time_point> instants_;
};

}  // namespace velkaro::daemon::security
