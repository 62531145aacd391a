#include "ui/updates/installer_download.hpp"

#include <utility>

#include <fmt/format.h>

#include "ui/updates/http_status_text.hpp"
#include "ui/updates/update_feed.hpp"
#include "ui/updates/update_log.hpp"
#include "ui/updates/web_address.hpp"

namespace velkaro::ui::updates {

HttpLimits installer_download_limits() {
  HttpLimits limits;
  limits.connect = std::chrono::seconds(30);
  limits.total = std::chrono::milliseconds(0);
  limits.stall = std::chrono::seconds(60);
  limits.max_body = kMaxInstallerSize;
  return limits;
}

Result<std::string> download_installer(HttpClient& http, std::string_view address,
                                       std::string_view current_version, const HttpLimits& limits) {
  auto read = parse_web_address(address);
  if (!read || read->scheme != "https") {
    return fail(fmt::format("the installer address {} is not an https address", address));
  }
  const HttpHeaders headers = {{"Accept", "application/octet-stream"},
                               {"User-Agent", updater_user_agent(current_version)}};
  update_log().debug("downloading the installer {}", read->href);
  auto response = http.get(read->href, headers, limits);
  if (!response) return std::unexpected(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    return fail(fmt::format("`Download request failed with status: {}`",
                            http_status_text(response->status)));
  }
  return std::move(response->body);
}

}  // namespace velkaro::ui::updates
