#include "daemon/network/handshake.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

namespace velkaro::daemon::network {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'V', 'L', 'K', 'R'};
constexpr std::array<std::string_view, 4> kFeatures{"answers-ping", "pairing-nonces",
                                                    "held-pointer", "kept-pointer"};

void put_word(std::vector<std::uint8_t>& out, std::uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
}
void put_magic(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), kMagic.begin(), kMagic.end());
}

std::uint32_t word(std::span<const std::uint8_t> p, std::size_t n) {
  const std::size_t o = 4 * n;
  return static_cast<std::uint32_t>(p[o]) | (static_cast<std::uint32_t>(p[o + 1]) << 8) |
         (static_cast<std::uint32_t>(p[o + 2]) << 16) |
         (static_cast<std::uint32_t>(p[o + 3]) << 24);
}
bool has_magic(std::span<const std::uint8_t> p) {
  return p.size() >= 12 && std::equal(kMagic.begin(), kMagic.end(), p.begin() + 8);
}

}  // namespace

std::vector<std::uint8_t> client_handshake_record() {
  std::vector<std::uint8_t> out;
  put_word(out, 0);
  put_word(out, kNewestGeneration);
  put_magic(out);
  put_word(out, kOldestGeneration);
  return out;
}

ClientHandshake parse_client_handshake(std::span<const std::uint8_t> p) {
  namespace c = client_handshake;
  if (p.size() < 8 || word(p, 0) != 0) return c::Invalid{};
  if (p.size() < 12) return c::Legacy{word(p, 1)};
  if (!has_magic(p)) return c::Legacy{word(p, 1)};
  if (p.size() != 16 || word(p, 3) > word(p, 1)) return c::Invalid{};
  return c::Range{word(p, 3), word(p, 1)};
}

std::vector<std::uint8_t> server_handshake_answer(bool accepted, std::uint32_t generation) {
  std::vector<std::uint8_t> out;
  put_word(out, 1);
  put_word(out, accepted ? generation : 0);
  put_magic(out);
  put_word(out, kOldestGeneration);
  put_word(out, kNewestGeneration);
  return out;
}

std::vector<std::uint8_t> legacy_handshake_answer() {
  std::vector<std::uint8_t> out;
  put_word(out, 1);
  put_word(out, kNewestGeneration);
  return out;
}

ServerHandshake parse_server_handshake(std::span<const std::uint8_t> p) {
  namespace s = server_handshake;
  if (p.size() < 8 || word(p, 0) != 1) return s::Invalid{};
  if (p.size() < 12 || !has_magic(p)) return s::Legacy{word(p, 1)};
  if (p.size() != 20) return s::Invalid{};
  if (word(p, 1) != 0) return s::Accepted{word(p, 1)};
  return s::Refused{word(p, 3), word(p, 4)};
}

bool accepts_generations(std::uint32_t oldest, std::uint32_t newest) {
  return std::min(newest, kNewestGeneration) >= std::max(oldest, kOldestGeneration);
}

std::string refused_client_text(std::string_view address, std::uint32_t oldest,
                                std::uint32_t newest) {
  return fmt::format("{} speaks protocol generations {} to {} and this machine {} to {}; {}",
                     address, oldest, newest, kOldestGeneration, kNewestGeneration,
                     newest < kNewestGeneration ? "update it" : "update this machine");
}

std::string client_handshake_failure(const ServerHandshake& answer) {
  namespace s = server_handshake;
  if (const auto* r = std::get_if<s::Refused>(&answer)) {
    return fmt::format(
        "The server speaks protocol generations {} to {} and this machine {} to {}; {}", r->oldest,
        r->newest, kOldestGeneration, kNewestGeneration,
        r->newest < kNewestGeneration ? "update the server" : "update this machine");
  }
  if (std::holds_alternative<s::Legacy>(answer)) {
    return "The server runs Velkaro 0.5 or older; update it";
  }
  if (std::holds_alternative<s::Invalid>(answer)) return "The server did not answer the handshake";
  return "";
}

std::vector<std::string> local_features() { return {kFeatures.begin(), kFeatures.end()}; }

bool peer_has_feature(std::string_view w, const std::vector<std::string>& features) {
  if (std::find(kFeatures.begin(), kFeatures.end(), w) == kFeatures.end()) return false;
  return std::find(features.begin(), features.end(), w) != features.end();
}

}  // namespace velkaro::daemon::network
