#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "daemon/network/local_addresses.hpp"
#include "daemon/network/socket_address_of.hpp"

namespace velkaro::daemon::network {
namespace {

// The number of leading one bits of a netmask.
unsigned prefix_of(const sockaddr* mask) {
  const auto m = address_of(mask);
  if (!m) return 0;
  unsigned bits = 0;
  auto count = [&bits](const auto& bytes) {
    for (const unsigned char b : bytes) {
      if (b == 0xff) {
        bits += 8;
        continue;
      }
      for (unsigned char x = b; x & 0x80; x = static_cast<unsigned char>(x << 1)) ++bits;
      break;
    }
  };
  if (m->is_v4()) {
    count(m->to_v4().to_bytes());
  } else {
    count(m->to_v6().to_bytes());
  }
  return bits;
}

}  // namespace

std::vector<LocalNetwork> local_networks() {
  std::vector<LocalNetwork> list;
  ifaddrs* ifs = nullptr;
  if (::getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i != nullptr; i = i->ifa_next) {
      if (auto address = address_of(i->ifa_addr)) {
        list.push_back({*address, prefix_of(i->ifa_netmask)});
      }
    }
    ::freeifaddrs(ifs);
  }
  return list;
}

Result<std::string> host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) {
    return fail(std::error_code(errno, std::system_category()).message());
  }
  return std::string(buf.data());
}

}  // namespace velkaro::daemon::network
