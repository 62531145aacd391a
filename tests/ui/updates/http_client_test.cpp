// The HTTPS client against a loopback server with a certificate made at
// test time.

#include "ui/updates/http_client.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "feed_server.hpp"

namespace velkaro::ui::updates {
namespace {

using testing::Route;

constexpr std::size_t kMiB = std::size_t{1} << 20;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform_http_client(server.certificate());
    ASSERT_TRUE(made) << made.error().text();
    client = std::move(*made);
  }
  Result<HttpResponse> get(const std::string& path, HttpLimits limits = {}) {
    return client->get(server.base() + path, {{"Accept", "application/json"}}, limits);
  }

  testing::FeedServer& server = testing::shared_feed_server();
  std::unique_ptr<HttpClient> client;
};

TEST_F(HttpClientTest, AnyStatusIsAnAnswerAndHttpsRedirectsAreFollowed) {
  server.set_routes({{"/ok", Route::ok(R"({"version":"1.0.0"})")},
                     {"/empty", Route::answer(204)},
                     {"/r1", Route::redirect(302, "/r2")},
                     {"/r2", Route::redirect(301, server.base() + "/ok")},
                     {"/exact", Route::sized(kMiB)}});
  const auto mark = server.request_count();
  struct Case {
    std::string path;
    long status;
    std::size_t body_size;
  } cases[] = {{"/ok", 200, 19},
               {"/empty", 204, 0},
               {"/missing", 404, 13},
               {"/r1", 200, 19},
               {"/exact", 200, kMiB}};
  for (const auto& c : cases) {
    auto answer = get(c.path);
    ASSERT_TRUE(answer) << c.path << ": " << answer.error().text();
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body.size(), c.body_size) << c.path;
  }
  EXPECT_EQ(server.requested_paths(mark),
            (std::vector<std::string>{"/ok", "/empty", "/missing", "/r1", "/r2", "/ok", "/exact"}));
  for (const auto& accept : server.accept_headers(mark)) EXPECT_EQ(accept, "application/json");
}

TEST_F(HttpClientTest, RefusesWhatLeavesHttpsLoopsOrOutgrowsTheLimits) {
  const std::string plain = "http" + server.base().substr(5);
  server.set_routes({{"/loop", Route::redirect(302, "/loop")},
                     {"/to-http", Route::redirect(302, plain + "/ok")},
                     {"/big", Route::sized(2 * kMiB)},
                     {"/big-unannounced", Route::sized(2 * kMiB, false)},
                     {"/stall", Route::stalled("{\"version\":\"1.0.0\"}")}});
  HttpLimits short_wait;
  short_wait.total = std::chrono::milliseconds(300);
  struct Case {
    std::string address;
    HttpLimits limits;
    std::string text;               // part of the failure text
    std::vector<std::string> seen;  // the requests the server saw for it
  } cases[] = {
      {server.base() + "/loop", {}, "more than 5 redirects", std::vector<std::string>(6, "/loop")},
      {server.base() + "/to-http", {}, "only https", {"/to-http"}},
      {plain + "/ok", {}, "only https", {}},
      {server.base() + "/big", {}, "larger than 1048576 bytes", {"/big"}},
      {server.base() + "/big-unannounced", {}, "larger than 1048576 bytes", {"/big-unannounced"}},
  };
  for (const auto& c : cases) {
    const auto mark = server.request_count();
    auto answer = client->get(c.address, {}, c.limits);
    ASSERT_FALSE(answer) << c.address << " answered " << answer->status;
    EXPECT_NE(answer.error().text().find(c.text), std::string::npos)
        << c.address << ": " << answer.error().text();
    EXPECT_EQ(server.requested_paths(mark), c.seen) << c.address;
  }

  // The time limit ends an answer that stalls. On a busy machine it can
  // fall before the request has even reached the server, so the request is
  // made again until the server has seen one; each ends by the limit and is
  // made once.
  const auto mark = server.request_count();
  std::size_t attempts = 0;
  while (server.requested_paths(mark).empty() && attempts < 20) {
    ++attempts;
    auto answer = client->get(server.base() + "/stall", {}, short_wait);
    ASSERT_FALSE(answer) << "/stall answered " << answer->status;
    EXPECT_NE(answer.error().text().find("time limit"), std::string::npos) << answer.error().text();
  }
  const auto seen = server.requested_paths(mark);
  EXPECT_FALSE(seen.empty());
  EXPECT_LE(seen.size(), attempts);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "/stall"), std::ssize(seen));
}

TEST(HttpClient, TrustsNoCertificateThatNeitherTheSystemNorTheCallerVouchesFor) {
  auto& server = testing::shared_feed_server();
  server.set_routes({{"/ok", Route::ok("{}")}});
  auto plain = platform_http_client();
  ASSERT_TRUE(plain);
  auto answer = (*plain)->get(server.base() + "/ok", {}, {});
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().text().find("certificate"), std::string::npos) << answer.error().text();

  // The extra certificate must exist: no silent fallback to the system's.
  auto missing = platform_http_client(server.certificate().string() + ".missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("Could not read the certificate"), std::string::npos);
}

}  // namespace
}  // namespace velkaro::ui::updates
