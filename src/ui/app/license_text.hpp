#pragma once

// Which notices file the notices viewer opens.

#include <cstdint>
#include <string_view>

#include "ipc/json/record.hpp"

namespace velkaro::ui::app {

enum class LicenseText : std::uint8_t {
  kVelkaro = 0,     // "velkaro": the program's own licence
  kThirdParty = 1,  // "thirdParty": the notices of the libraries it uses
};

// "LICENSE.txt" or "THIRD-PARTY-NOTICES.txt".
std::string_view license_file_name(LicenseText text);

}  // namespace velkaro::ui::app

namespace velkaro::ipc::json {

// The text "velkaro" or "thirdParty"; any other value is refused with an
// error that names both.
template <>
struct Codec<ui::app::LicenseText> {
  static Result<ui::app::LicenseText> from_value(const Value& v);
  static void write(Writer& w, ui::app::LicenseText text);
};

}  // namespace velkaro::ipc::json
