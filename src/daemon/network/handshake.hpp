#pragma once

// The version handshake records that open every peer connection in the clear,
// before TLS: the client names the protocol generations it speaks, the server
// answers with the one it accepts. Words are little-endian 32-bit numbers; the
// third holds the magic "VLKR". A record without the magic comes from a
// release of 0.5 or older.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velkaro::daemon::network {

inline constexpr std::uint32_t kOldestGeneration = 7;
inline constexpr std::uint32_t kNewestGeneration = 7;
inline constexpr std::uint32_t kMaxFrameLength = 1'048'576;

namespace client_handshake {
struct Range {
  std::uint32_t oldest;
  std::uint32_t newest;
  friend bool operator==(const Range&, const Range&) = default;
};
struct Legacy {
  std::uint32_t generation;
  friend bool operator==(const Legacy&, const Legacy&) = default;
};
struct Invalid {
  friend bool operator==(const Invalid&, const Invalid&) = default;
};
}  // namespace client_handshake
using ClientHandshake =
    std::variant<client_handshake::Range, client_handshake::Legacy, client_handshake::Invalid>;

namespace server_handshake {
struct Accepted {
  std::uint32_t generation;
  friend bool operator==(const Accepted&, const Accepted&) = default;
};
struct Refused {
  std::uint32_t oldest;
  std::uint32_t newest;
  friend bool operator==(const Refused&, const Refused&) = default;
};
struct Legacy {
  std::uint32_t generation;
  friend bool operator==(const Legacy&, const Legacy&) = default;
};
struct Invalid {
  friend bool operator==(const Invalid&, const Invalid&) = default;
};
}  // namespace server_handshake
using ServerHandshake = std::variant<server_handshake::Accepted, server_handshake::Refused,
                                     server_handshake::Legacy, server_handshake::Invalid>;

std::vector<std::uint8_t> client_handshake_record();
ClientHandshake parse_client_handshake(std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> server_handshake_answer(bool accepted, std::uint32_t generation);
std::vector<std::uint8_t> legacy_handshake_answer();
ServerHandshake parse_server_handshake(std::span<const std::uint8_t> payload);

// Whether a client's generations overlap this program's.
bool accepts_generations(std::uint32_t oldest, std::uint32_t newest);

// The server's report for a refused client, and the client's error texts.
std::string refused_client_text(std::string_view address, std::uint32_t oldest,
                                std::uint32_t newest);
std::string client_handshake_failure(const ServerHandshake& answer);

// The feature words this program sends in Hello and Welcome, in order.
std::vector<std::string> local_features();
// True when `word` is one of this program's words and `features` holds it exactly.
bool peer_has_feature(std::string_view word, const std::vector<std::string>& features);

}  // namespace velkaro::daemon::network
