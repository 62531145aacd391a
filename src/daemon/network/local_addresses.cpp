#include "daemon/network/local_addresses.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <system_error>

#include "daemon/network/address_order.hpp"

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

std::vector<asio::ip::address> usable_local_addresses() {
  std::vector<asio::ip::address> list;
  auto add = [&list](const asio::ip::address& a) {
    if (is_usable_address(a) && std::find(list.begin(), list.end(), a) == list.end()) {
      list.push_back(a);
    }
  };
  ifaddrs* ifs = nullptr;
  if (::getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr) continue;
      if (i->ifa_addr->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        add(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)));
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(sin6->sin6_addr.s6_addr), std::end(sin6->sin6_addr.s6_addr),
                  bytes.begin());
        add(asio::ip::address_v6(bytes));
      }
    }
    ::freeifaddrs(ifs);
  }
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

Result<std::string> host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) {
    return fail(std::error_code(errno, std::system_category()).message());
  }
  return std::string(buf.data());
}

}  // namespace velkaro::daemon::network
