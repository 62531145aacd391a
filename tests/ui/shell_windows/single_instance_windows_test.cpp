// The Windows single-instance guard: a second launch hands over through
// WM_COPYDATA to the first's message-only window, which takes only tagged
// data of the launch's form and size.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "ui/single_instance.hpp"
#include "ui/single_instance_windows.hpp"

namespace velkaro::ui {
namespace {

using namespace std::chrono_literals;

// A name of this test's own, which no running program holds.
std::wstring test_name(const wchar_t* what) {
  return L"velkaro-ui-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + what;
}

// What the first instance was handed.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> calls;

  SecondInstanceHandler handler() {
    return [this](std::vector<std::string> args, std::string folder) {
      std::lock_guard lock(mu);
      calls.emplace_back(std::move(args), std::move(folder));
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return calls.size() >= n; });
  }
};

TEST(SingleInstanceWindowsTest, ASecondLaunchHandsOverAndIsAcknowledged) {
  const auto name = test_name(L"hand-over");
  Received received;
  auto first =
      take_single_instance_named(name, {"velkaro-ui.exe"}, "C:\\first", received.handler(), 5s);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<InstanceGuard>>(*first));

  const std::vector<std::string> args{"velkaro-ui.exe", "--background", "ä b"};
  auto second = take_single_instance_named(name, args, "C:\\second", {}, 5s);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_TRUE(std::get<HandedOver>(*second).acknowledged);
  ASSERT_TRUE(received.wait_for(1));
  std::lock_guard lock(received.mu);
  EXPECT_EQ(received.calls[0].first, args);
  EXPECT_EQ(received.calls[0].second, "C:\\second");
}

TEST(SingleInstanceWindowsTest, RefusesUntaggedOversizedAndMalformedData) {
  const auto name = test_name(L"refusals");
  Received received;
  auto first = take_single_instance_named(name, {"velkaro-ui.exe"}, "C:\\", received.handler(), 5s);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  const std::string good = encode_hand_over({"velkaro-ui.exe"}, "C:\\");
  std::string oversized = encode_hand_over({std::string(kMaxHandOverBytes, 'x')}, "C:\\");
  struct Case {
    const char* what;
    std::uintptr_t tag;
    std::string bytes;
  } const cases[] = {
      {"untagged", 0, good},
      {"another tag", kHandOverTag + 1, good},
      {"one byte over the limit", kHandOverTag,
       oversized.substr(oversized.size() - kMaxHandOverBytes - 1)},
      {"far over the limit", kHandOverTag, oversized},
      {"not ended by a NUL", kHandOverTag, good.substr(0, good.size() - 1)},
      {"empty", kHandOverTag, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(send_hand_over(name, c.tag, c.bytes, 5s));
  }
  // The guard still takes a proper hand-over, and only that one arrived.
  EXPECT_TRUE(send_hand_over(name, kHandOverTag, good, 5s));
  ASSERT_TRUE(received.wait_for(1));
  std::lock_guard lock(received.mu);
  EXPECT_EQ(received.calls.size(), 1u);
}

TEST(SingleInstanceWindowsTest, AHolderThatNeverAnswersLeavesTheLaunchUnacknowledged) {
  // The mutex is held, but no window takes the hand-over (a first instance
  // that hangs or is still starting).
  const auto name = test_name(L"silent");
  const std::wstring mutex_name = L"Local\\" + name;
  HANDLE held = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  ASSERT_NE(held, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto second = take_single_instance_named(name, {"velkaro-ui.exe"}, "C:\\", {}, 300ms);
  const auto took = std::chrono::steady_clock::now() - started;
  ::CloseHandle(held);
  ASSERT_TRUE(second.has_value()) << second.error().text();
  ASSERT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_FALSE(std::get<HandedOver>(*second).acknowledged);
  EXPECT_GE(took, 300ms);
}

TEST(SingleInstanceWindowsTest, TheNameCarriesTheUsersSid) {
  auto name = instance_name();
  ASSERT_TRUE(name.has_value()) << name.error().text();
  EXPECT_TRUE(name->starts_with(L"velkaro-ui-S-1-"));
}

}  // namespace
}  // namespace velkaro::ui
