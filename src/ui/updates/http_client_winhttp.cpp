#include "ui/updates/http_client.hpp"

// The Windows build has no HTTPS client yet: WinHTTP is to serve here. Until
// it does, every request fails with a plain statement of that, so an update
// check on Windows ends as "Update check failed: …" instead of pretending.

namespace velkaro::ui::updates {

namespace {

class WinHttpClientMissing final : public HttpClient {
 public:
  Result<HttpResponse> get(const std::string&, const HttpHeaders&, const HttpLimits&) override {
    return fail("HTTPS requests are not part of this Windows build");
  }
};

}  // namespace

Result<std::unique_ptr<HttpClient>> platform_http_client(const std::filesystem::path&) {
  return std::make_unique<WinHttpClientMissing>();
}

}  // namespace velkaro::ui::updates
