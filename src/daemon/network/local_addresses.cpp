#include "daemon/network/local_addresses.hpp"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <optional>

#include "daemon/network/address_order.hpp"
#include "daemon/network/socket_address_of.hpp"

namespace velkaro::daemon::network {

bool is_usable_address(const asio::ip::address& address) {
  if (address.is_v4()) {
    const auto b = address.to_v4().to_bytes();
    if (address.to_v4().to_uint() == 0 || address.to_v4().to_uint() == 0xffffffffu) return false;
    if (b[0] == 127) return false;
    if (b[0] == 169 && b[1] == 254) return false;
    return true;
  }
  const auto v6 = address.to_v6();
  if (v6.is_unspecified() || v6.is_loopback()) return false;
  const auto b = v6.to_bytes();
  const unsigned first = (static_cast<unsigned>(b[0]) << 8) | b[1];
  if ((first & 0xffc0) == 0xfe80) return false;  // fe80::/10
  if (first > 0xfeff) return false;              // ff00::/8
  if ((first & 0xfe00) == 0xfc00) return false;  // fc00::/7
  return true;
}

// The address in a socket address of either family; nullopt for others.
std::optional<asio::ip::address> address_of(const sockaddr* sa) {
  if (sa == nullptr) return std::nullopt;
  if (sa->sa_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
    return asio::ip::address_v4(ntohl(sin->sin_addr.s_addr));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
    asio::ip::address_v6::bytes_type bytes;
    std::copy(std::begin(sin6->sin6_addr.s6_addr), std::end(sin6->sin6_addr.s6_addr),
              bytes.begin());
    return asio::ip::address_v6(bytes);
  }
  return std::nullopt;
}

bool in_network(const asio::ip::address& address, const LocalNetwork& network) {
  if (address.is_v4() != network.address.is_v4()) return false;
  auto same_prefix = [prefix = network.prefix_length](const auto& a, const auto& b) {
    unsigned left = std::min<unsigned>(prefix, static_cast<unsigned>(a.size()) * 8);
    for (std::size_t i = 0; left > 0; ++i) {
      const unsigned take = std::min(left, 8u);
      const auto mask = static_cast<unsigned char>(0xff << (8 - take));
      if (((a[i] ^ b[i]) & mask) != 0) return false;
      left -= take;
    }
    return true;
  };
  if (address.is_v4()) {
    return same_prefix(address.to_v4().to_bytes(), network.address.to_v4().to_bytes());
  }
  return same_prefix(address.to_v6().to_bytes(), network.address.to_v6().to_bytes());
}

std::vector<asio::ip::address> usable_local_addresses() {
  std::vector<asio::ip::address> list;
  auto add = [&list](const asio::ip::address& a) {
    if (is_usable_address(a) && std::find(list.begin(), list.end(), a) == list.end()) {
      list.push_back(a);
    }
  };
  for (const auto& network : local_networks()) add(network.address);
  // The address of the interface that routes to the internet (nothing is sent).
  try {
    asio::io_context io;
    asio::ip::udp::socket probe(io);
    std::error_code ec;
    probe.open(asio::ip::udp::v4(), ec);
    if (!ec) probe.connect({asio::ip::make_address_v4("192.0.2.1"), 80}, ec);
    if (!ec) {
      auto local = probe.local_endpoint(ec);
      if (!ec) add(local.address());
    }
  } catch (const std::exception&) {
  }
  if (list.empty()) list.push_back(asio::ip::address_v4::loopback());
  if (std::any_of(list.begin(), list.end(), [](const auto& a) { return a.is_v4(); })) {
    std::erase_if(list, [](const auto& a) { return a.is_v6(); });
  }
  std::sort(list.begin(), list.end(), address_sorts_before);
  return list;
}

std::string instance_name_from_fullname(std::string_view fullname) {
  if (fullname.size() >= kServiceType.size() && fullname.ends_with(kServiceType)) {
    fullname.remove_suffix(kServiceType.size());
  }
  while (!fullname.empty() && fullname.back() == '.') fullname.remove_suffix(1);
  return std::string(fullname);
}

}  // namespace velkaro::daemon::network
