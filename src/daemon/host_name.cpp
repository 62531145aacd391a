#include "daemon/host_name.hpp"

#include <unistd.h>

#include <array>

namespace velkaro::daemon {

std::optional<std::string> host_name() {
  std::array<char, 256> buf{};
  if (::gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
  return std::string(buf.data());
}

}  // namespace velkaro::daemon
