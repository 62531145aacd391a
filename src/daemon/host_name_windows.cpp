#include <windows.h>

#include <string>

#include "daemon/host_name.hpp"
#include "runtime/utf16.hpp"

namespace velkaro::daemon {

std::optional<std::string> host_name() {
  // The first call only tells the length, the terminating zero included.
  DWORD size = 0;
  ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring buffer(size, L'\0');
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &size)) {
    return std::nullopt;
  }
  // The second call reports the length without the zero.
  buffer.resize(std::min<std::size_t>(size, buffer.size()));
  return runtime::from_wide(buffer);
}

}  // namespace velkaro::daemon
