#pragma once

// Opening a web address with the system's default handler.

#include <string_view>

#include "runtime/result.hpp"

namespace velkaro::ui::shell {

// Opens an address with the system's default handler (the shell's open
// action with the default verb). The address is handed over as one
// argument, never as part of a command line.
class AddressOpener {
 public:
  virtual ~AddressOpener() = default;
  virtual Result<void> open_address(std::string_view address) = 0;
};

}  // namespace velkaro::ui::shell
