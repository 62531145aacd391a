#include "ui/app/license_text.hpp"

#include <array>

#include "ipc/json/errors.hpp"

namespace velkaro::ui::app {

namespace {
constexpr std::array<std::string_view, 2> kLicenseNames = {"velkaro", "thirdParty"};
constexpr std::array<std::string_view, 2> kLicenseFiles = {"LICENSE.txt",
                                                           "THIRD-PARTY-NOTICES.txt"};
}  // namespace

std::string_view license_file_name(LicenseText text) {
  return kLicenseFiles[static_cast<std::size_t>(text)];
}

}  // namespace velkaro::ui::app

namespace velkaro::ipc::json {

using ui::app::LicenseText;

Result<LicenseText> Codec<LicenseText>::from_value(const Value& v) {
  if (v.kind() != Value::Kind::kString) {
    return fail(invalid_type(Found::of(v), "`velkaro` or `thirdParty`"));
  }
  for (std::size_t i = 0; i < ui::app::kLicenseNames.size(); ++i) {
    if (v.as_string() == ui::app::kLicenseNames[i]) return static_cast<LicenseText>(i);
  }
  return fail(unknown_variant(v.as_string(), ui::app::kLicenseNames));
}

void Codec<LicenseText>::write(Writer& w, LicenseText text) {
  w.string(ui::app::kLicenseNames[static_cast<std::size_t>(text)]);
}

}  // namespace velkaro::ipc::json
