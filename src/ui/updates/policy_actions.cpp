#include "ui/updates/policy_actions.hpp"

#include "ui/updates/web_address.hpp"

namespace velkaro::ui::updates {

std::optional<std::string> withdrawn_error(const Updates* updates) {
  if (updates == nullptr) return std::nullopt;
  const auto status = current_update_status(*updates);
  if (status.support != UpdateSupport::kWithdrawn) return std::nullopt;
  return "Velkaro " + status.current_version +
         " has been withdrawn. The background service starts again once a newer version is "
         "installed.";
}

Result<void> resolve_download_page(const Updates& updates, shell::AddressOpener& opener) {
  const auto status = current_update_status(updates);
  if (!status.download_url) return fail("No download page is known");
  const auto& stored = *status.download_url;
  auto address = parse_web_address(stored);
  if (!address) return fail("Invalid download page " + stored + ": " + address.error().text());
  if (address->scheme != "https") {
    return fail("The download page " + stored + " is not an https address");
  }
  if (auto opened = opener.open_address(address->href); !opened) {
    return fail("Could not open " + stored + ": " + opened.error().text());
  }
  return {};
}

}  // namespace velkaro::ui::updates
