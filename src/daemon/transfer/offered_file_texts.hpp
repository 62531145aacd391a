#pragma once
// The failure texts of opening and reading an offered file, shared by the
// portable part and the platform forms of opening it.

#include <fmt/format.h>

#include <string>

namespace velkaro::daemon::transfer {

// "<name> cannot be read: <why>"
inline std::string cannot_read(const std::string& name, const std::string& why) {
  return fmt::format("{} cannot be read: {}", name, why);
}

// "<name> changed since it was copied"
inline std::string changed(const std::string& name) {
  return fmt::format("{} changed since it was copied", name);
}

}  // namespace velkaro::daemon::transfer
