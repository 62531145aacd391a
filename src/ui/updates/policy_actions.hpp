#pragma once

// What the followed update policy makes the program do: refuse to start the
// daemon while this version is withdrawn, and open the download page.

#include <optional>
#include <string>

#include "runtime/result.hpp"
#include "ui/shell/address_opener.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::updates {

// The refusal of a daemon start while this version is withdrawn; none when
// no update state exists yet or the version is not withdrawn.
std::optional<std::string> withdrawn_error(const Updates* updates);

// Opens the download page that the followed rules name, if it is an https
// address.
Result<void> resolve_download_page(const Updates& updates, shell::AddressOpener& opener);

}  // namespace velkaro::ui::updates
