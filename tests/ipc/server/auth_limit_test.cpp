// The bound on connections that have not yet sent their token: 64 may wait,
// a further one is closed at once without a byte, and a real client gets in
// as soon as a place is free, however many silent connections came first.
#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "endpoint_fixture.hpp"

namespace velkaro::ipc::server {
namespace {

using namespace std::chrono_literals;
using velkaro::testing::LineClient;

const std::string kAcceptedLine = "debug New IPC client connected from ";
const std::string kClosedAtOnceLine = "debug Closed an IPC connection from ";
const std::string kPongLine = R"({"kind":"response","type":"pong"})";

std::size_t count_lines(const velkaro::testing::LogLines& log, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
  return n;
}

// Waits until `accepted` connections got a place and `closed` were closed
// at once; false when that does not happen within 10 s.
bool wait_for_accept_loop(const velkaro::testing::LogLines& log, std::size_t accepted,
                          std::size_t closed) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (count_lines(log, kAcceptedLine) >= accepted &&
        count_lines(log, kClosedAtOnceLine) >= closed) {
      return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class AuthLimitTest : public EndpointFixture {
 protected:
  AuthLimitTest() {
    // Nobody is refused for silence during a test: a place is freed only
    // by a waiting connection that goes away.
    auth_limit_ = 60s;
  }

  // What a real client with the token sees: a pong, or "<closed>" when the
  // endpoint had no place for it.
  std::string ping_with_token() {
    LineClient client(port_);
    // A connection closed at once may reset the writes below.
    try {
      client.write_line(auth_line(token_));
      client.write_line(request_line("ping"));
    } catch (const std::system_error&) {
      return "<closed>";
    }
    return client.next(2s);
  }

  // Pings until the endpoint serves it (a freed place is seen by the
  // listener a moment after the client went away).
  bool served_within(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ping_with_token() == kPongLine) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(AuthLimitTest, SixtyFourMayWaitAndTheNextIsClosedAtOnceWithoutAByte) {
  start();
  std::vector<std::unique_ptr<LineClient>> silent;
  for (std::size_t i = 0; i < kMaxAuthenticating; ++i) {
    silent.push_back(std::make_unique<LineClient>(port_));
  }
  ASSERT_TRUE(wait_for_accept_loop(log_, kMaxAuthenticating, 0));

  LineClient one_more(port_);
  auto read = one_more.read_line(2s);
  EXPECT_EQ(read.outcome, LineClient::Outcome::kClosed);
  EXPECT_EQ(read.line, "");
  ASSERT_TRUE(wait_for_accept_loop(log_, kMaxAuthenticating, 1));
  // Even a client with the token finds no place while all 64 wait.
  EXPECT_EQ(ping_with_token(), "<closed>");
  // The ones that wait are still open.
  EXPECT_EQ(silent.front()->next(100ms), "<silent>");
  EXPECT_EQ(silent.back()->next(100ms), "<silent>");

  // One waiter goes away: its place is free for a real client, and each
  // client that authenticates gives it back for the next.
  silent[10]->close();
  EXPECT_TRUE(served_within(5s));
  EXPECT_EQ(ping_with_token(), kPongLine);
  EXPECT_EQ(ping_with_token(), kPongLine);
  EXPECT_FALSE(log_.has("Refused an IPC connection"));
  EXPECT_EQ(script_->handled, 0);
}

TEST_F(AuthLimitTest, AnAuthenticatedClientHoldsNoPlace) {
  start();
  std::vector<std::unique_ptr<LineClient>> served;
  for (int i = 0; i < 100; ++i) {
    served.push_back(authenticated());
    served.back()->write_line(request_line("ping"));
    ASSERT_EQ(served.back()->next(), kPongLine) << "client " << i;
  }
  std::vector<std::unique_ptr<LineClient>> silent;
  for (std::size_t i = 0; i + 1 < kMaxAuthenticating; ++i) {
    silent.push_back(std::make_unique<LineClient>(port_));
  }
  ASSERT_TRUE(wait_for_accept_loop(log_, 100 + kMaxAuthenticating - 1, 0));
  // A refused token frees its place as well.
  {
    LineClient wrong(port_);
    wrong.write_line(auth_line(std::string(64, '0')));
    EXPECT_EQ(wrong.next(), "<closed>");
  }
  EXPECT_EQ(ping_with_token(), kPongLine);
  EXPECT_EQ(count_lines(log_, kClosedAtOnceLine), 0u);
}

#ifndef _WIN32
// Lowers this process's soft limit of open files for one test.
class FileLimit {
 public:
  explicit FileLimit(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 && saved_.rlim_max >= soft;
    if (!ok_) return;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~FileLimit() {
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// Whether the peer has closed `socket` without sending a byte.
bool closed_without_a_byte(asio::ip::tcp::socket& socket) {
  pollfd pfd{socket.native_handle(), POLLIN, 0};
  if (::poll(&pfd, 1, 0) != 1) return false;
  char byte = 0;
  return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) == 0;
}

// 1,300 silent connections used to cost the daemon one descriptor each for
// the 5 s of their authentication limit: past the usual limit of 1,024
// files every accept failed, and a real client waited seconds. Here this
// process (which holds both ends) may open 1,500 files: enough for the
// 1,300 and 64 waiting ends, far too few for 1,300 of each.
TEST_F(AuthLimitTest, ThirteenHundredSilentConnectionsLeaveARealClientItsPlace) {
  constexpr std::size_t kSilent = 1300;
  FileLimit limit(1500);
  if (!limit.ok()) GTEST_SKIP() << "cannot set the open-file limit to 1500";
  start();
  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silent;
  silent.reserve(kSilent);
  const asio::ip::tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), port_};
  for (std::size_t i = 0; i < kSilent; ++i) {
    silent.emplace_back(io);
    std::error_code ec;
    silent.back().connect(endpoint, ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
  }
  ASSERT_TRUE(wait_for_accept_loop(log_, kMaxAuthenticating, kSilent - kMaxAuthenticating))
      << count_lines(log_, kAcceptedLine) << " accepted, " << count_lines(log_, kClosedAtOnceLine)
      << " closed at once";
  EXPECT_FALSE(log_.has("Failed to accept IPC connection"));

  std::size_t closed = 0;
  std::vector<std::size_t> waiting;
  for (std::size_t i = 0; i < kSilent; ++i) {
    if (closed_without_a_byte(silent[i])) {
      ++closed;
    } else {
      waiting.push_back(i);
    }
  }
  EXPECT_EQ(closed, kSilent - kMaxAuthenticating);
  ASSERT_EQ(waiting.size(), kMaxAuthenticating);

  EXPECT_EQ(ping_with_token(), "<closed>");
  std::error_code ignored;
  silent[waiting.front()].close(ignored);
  EXPECT_TRUE(served_within(5s));
  EXPECT_FALSE(log_.has("Failed to accept IPC connection"));
}
#endif

}  // namespace
}  // namespace velkaro::ipc::server
