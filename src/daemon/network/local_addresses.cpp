#include "daemon/network/local_addresses.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <iphlpapi.h>
#include <windows.h>
#else
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <system_error>

#include "runtime/utf16.hpp"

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
  auto add_socket_address = [&add](const sockaddr* sa) {
    if (sa == nullptr) return;
    if (sa->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
      add(asio::ip::address_v4(ntohl(sin->sin_addr.s_addr)));
    } else if (sa->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
      asio::ip::address_v6::bytes_type bytes;
      std::copy(std::begin(sin6->sin6_addr.s6_addr), std::end(sin6->sin6_addr.s6_addr),
                bytes.begin());
      add(asio::ip::address_v6(bytes));
    }
  };
#ifdef _WIN32
  // The unicast addresses of every adapter; the list's size is learnt first.
  ULONG size = 0;
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  if (::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, nullptr, &size) == ERROR_BUFFER_OVERFLOW &&
      size > 0) {
    std::vector<unsigned char> buffer(size);
    auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (::GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, adapters, &size) == NO_ERROR) {
      for (auto* a = adapters; a != nullptr; a = a->Next) {
        for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
          add_socket_address(u->Address.lpSockaddr);
        }
      }
    }
  }
#else
  ifaddrs* ifs = nullptr;
  if (::getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i != nullptr; i = i->ifa_next) add_socket_address(i->ifa_addr);
    ::freeifaddrs(ifs);
  }
#endif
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

#ifdef _WIN32
Result<std::string> host_name() {
  // The first call tells the length with its terminating zero, the second
  // the length without it.
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  std::wstring buffer(size, L'\0');
  if (size == 0 || !::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) {
    return fail(
        std::error_code(static_cast<int>(::GetLastError()), std::system_category()).message());
  }
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  return runtime::from_wide(buffer);
}
#else
Result<std::string> host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) {
    return fail(std::error_code(errno, std::system_category()).message());
  }
  return std::string(buf.data());
}

#endif

}  // namespace velkaro::daemon::network
