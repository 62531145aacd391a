#include "ui/app/app_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "settings_folder.hpp"
#include "ui/app/app_status.hpp"
#include "ui/app/ui_settings_file.hpp"

namespace velkaro::ui::app {
namespace {

FrontendMachine machine(std::string id, std::string status) {
  FrontendMachine m;
  m.id = std::move(id);
  m.name = m.id;
  m.status = std::move(status);
  return m;
}

TEST(AppStatus, BeforeAnyLayoutNothingIsConnectedAndTheActiveMachineIsLocal) {
  AppState state(DaemonLifecycleMode::kShutdownWithApp);
  EXPECT_EQ(status_summary_json(get_status(state)),
            R"({"isCapturing":false,"activeMachine":"local","connectedCount":0})");
  EXPECT_EQ(get_topology(state), FrontendTopology{});
}

TEST(AppStatus, CountsOnlyMachinesWhoseStatusIsExactlyConnected) {
  AppState state(DaemonLifecycleMode::kShutdownWithApp);
  FrontendTopology layout;
  layout.machines = {machine("local", "connected"), machine("machine-1", "Connected"),
                     machine("machine-2", "disconnected"), machine("machine-3", "connected ")};
  state.topology_cache.set(layout);
  state.capture_enabled = true;
  EXPECT_EQ(get_status(state), (StatusSummary{true, "local", 1}));
  EXPECT_EQ(get_topology(state), layout);
}

// Readers on other threads see either the old layout or the new one whole.
TEST(AppStatus, ReadsWhileTheLayoutChangesSeeWholeLayouts) {
  AppState state(DaemonLifecycleMode::kShutdownWithApp);
  FrontendTopology two;
  two.machines = {machine("a", "connected"), machine("b", "connected")};
  std::vector<std::thread> readers;
  std::atomic<bool> stop{false};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const auto count = get_status(state).connected_count;
        EXPECT_TRUE(count == 0 || count == 2) << count;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) state.topology_cache.set(i % 2 ? two : FrontendTopology{});
  stop = true;
  for (auto& r : readers) r.join();
}

TEST(AppStateStart, TakesTheDaemonLifecycleFromTheSettingsFile) {
  testing::SettingsFolder folder;
  EXPECT_EQ(create_app_state()->daemon_lifecycle.get(), DaemonLifecycleMode::kShutdownWithApp);
  folder.write(R"({"daemonLifecycle": "runInBackground"})");
  const auto state = create_app_state();
  EXPECT_EQ(state->daemon_lifecycle.get(), DaemonLifecycleMode::kRunInBackground);
  EXPECT_EQ(state->tray_state.get(), TrayState{});
  EXPECT_EQ(state->copy_status.get(), CopyStatus{});
  EXPECT_FALSE(state->sidecar_child.get().has_value());
  EXPECT_TRUE(state->daemon_start_lock.try_lock().has_value());
}

}  // namespace
}  // namespace velkaro::ui::app
