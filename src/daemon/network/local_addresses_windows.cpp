#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "daemon/network/local_addresses.hpp"
#include "daemon/network/socket_address_of.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::daemon::network {

std::vector<LocalNetwork> local_networks() {
  std::vector<LocalNetwork> list;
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
          if (auto address = address_of(u->Address.lpSockaddr)) {
            list.push_back({*address, u->OnLinkPrefixLength});
          }
        }
      }
    }
  }
  return list;
}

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

}  // namespace velkaro::daemon::network
