#include "daemon/input/capture_bridge.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_platform.hpp"

namespace velkaro::daemon::input {
namespace {

using namespace std::chrono_literals;
using core::platform::Ended;
using core::platform::Motion;
using core::platform::Passed;
using runtime::BroadcastReceiver;
using runtime::BroadcastResult;

// Waits for the next broadcast item without an executor, at most 5 s.
BroadcastResult<CapturedEvent> next(BroadcastReceiver<CapturedEvent>& rx) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    auto r = rx.try_receive();
    if (r || !r.error().is_closed() || rx.sender_gone()) return r;
    if (std::chrono::steady_clock::now() > deadline) return r;
    std::this_thread::sleep_for(1ms);
  }
}

Motion motion(int dx) { return Motion{0, 0, 0, dx, 0}; }

class CaptureBridgeTest : public testing::Test {
 protected:
  std::shared_ptr<fakes::FakeCaptureState> state_ = std::make_shared<fakes::FakeCaptureState>();
  std::optional<CaptureBridge> bridge_{std::in_place,
                                       std::make_unique<fakes::FakeInputCapture>(state_)};
};

TEST_F(CaptureBridgeTest, CarriesItemsInOrderAndClosesWhenStopped) {
  auto rx = bridge_->start();
  ASSERT_TRUE(rx);
  ASSERT_TRUE(state_->feed(motion(1)));
  ASSERT_TRUE(state_->feed(Ended{}));
  EXPECT_EQ(next(*rx), CapturedEvent(motion(1)));
  EXPECT_EQ(next(*rx), CapturedEvent(Ended{}));
  ASSERT_TRUE(bridge_->stop());
  // The bridge thread has ended by the time stop returns.
  EXPECT_TRUE(rx->sender_gone());
  const auto closed = next(*rx);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is_closed());
}

TEST_F(CaptureBridgeTest, ARefusedStartComesBackUnchanged) {
  state_->refuse_start = true;
  auto rx = bridge_->start();
  ASSERT_FALSE(rx);
  EXPECT_EQ(rx.error().text(), "Platform error: refused");
}

TEST_F(CaptureBridgeTest, AReceiverThatFallsBehindLearnsHowManyItLost) {
  auto rx = bridge_->start();
  ASSERT_TRUE(rx);
  for (int i = 0; i < 1005; ++i) ASSERT_TRUE(state_->feed(motion(i)));
  // The bridge thread moves items within microseconds; this only gives it
  // ample time before the receiver looks.
  std::this_thread::sleep_for(300ms);
  const auto lost = next(*rx);
  ASSERT_FALSE(lost);
  ASSERT_TRUE(lost.error().is_lagged());
  EXPECT_EQ(lost.error().lagged, 5u);
  EXPECT_EQ(next(*rx), CapturedEvent(motion(5)));
}

TEST_F(CaptureBridgeTest, StartingWhileCaptureRunsGivesAClosedReceiverAndKeepsTheFirst) {
  auto first = bridge_->start();
  ASSERT_TRUE(first);
  auto second = bridge_->start();
  ASSERT_TRUE(second);
  const auto closed = next(*second);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().is_closed());
  ASSERT_TRUE(state_->feed(motion(7)));
  EXPECT_EQ(next(*first), CapturedEvent(motion(7)));
}

TEST_F(CaptureBridgeTest, DroppingTheBridgeStopsTheCapture) {
  ASSERT_TRUE(bridge_->start());
  bridge_.reset();
  EXPECT_EQ(state_->stops, 1);
  EXPECT_FALSE(state_->running);
}

TEST(CaptureBridgeWithoutCaptureTest, StartFailsWithCaptureNotInitialized) {
  CaptureBridge bridge(nullptr);
  auto rx = bridge.start();
  ASSERT_FALSE(rx);
  EXPECT_EQ(rx.error().text(), "Capture not initialized");
}

}  // namespace
}  // namespace velkaro::daemon::input
