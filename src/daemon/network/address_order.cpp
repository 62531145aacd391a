#include "daemon/network/address_order.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace velkaro::daemon::network {
namespace {

std::string ipv4_text(const asio::ip::address_v4::bytes_type& b) {
  return fmt::format("{}.{}.{}.{}", b[0], b[1], b[2], b[3]);
}

// RFC 5952: lower-case hexadecimal groups without leading zeros; the longest
// run of two or more zero groups (the first of equal runs) written as "::";
// an IPv4-mapped address ends in dotted decimal.
std::string ipv6_text(const asio::ip::address_v6& address) {
  const auto b = address.to_bytes();
  std::array<std::uint16_t, 8> groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);
  }
  if (address.is_v4_mapped()) {
    return "::ffff:" + ipv4_text({b[12], b[13], b[14], b[15]});
  }
  std::size_t best_start = groups.size();
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < groups.size() && groups[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  if (best_len < 2) best_start = groups.size();

  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == best_start) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

}  // namespace

std::string standard_address_text(const asio::ip::address& address) {
  if (address.is_v4()) return ipv4_text(address.to_v4().to_bytes());
  return ipv6_text(address.to_v6());
}

bool address_sorts_before(const asio::ip::address& a, const asio::ip::address& b) {
  if (a.is_v4() != b.is_v4()) return a.is_v4();
  // std::string compares its chars as unsigned bytes (char_traits<char>), and
  // a proper beginning sorts first.
  return standard_address_text(a) < standard_address_text(b);
}

}  // namespace velkaro::daemon::network
