// What the HTTPS client of either platform refuses before any request.

#include <gtest/gtest.h>

#include "ui/updates/http_client.hpp"

namespace velkaro::ui::updates {
namespace {

TEST(HttpClientAddress, RefusesEveryAddressThatIsNotHttpsBeforeAnyRequest) {
  auto client = platform_http_client();
  ASSERT_TRUE(client) << client.error().text();
  // Nothing listens on port 9 of the loopback; a request made anyway would
  // fail with a connection error instead of the refusal.
  for (const std::string address :
       {"http://127.0.0.1:9/latest.json", "ftp://127.0.0.1:9/x", "file:///etc/passwd"}) {
    auto answer = (*client)->get(address, {}, {});
    ASSERT_FALSE(answer) << address;
    EXPECT_NE(answer.error().text().find("only https"), std::string::npos)
        << address << ": " << answer.error().text();
  }
}

}  // namespace
}  // namespace velkaro::ui::updates
