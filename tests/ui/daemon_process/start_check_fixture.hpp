#pragma once

// The start check's world for a test: a scripted daemon on a loopback port
// of its own, stub sidecar scripts in a temporary folder (each writes its
// arguments to a file, then does what the test asked), the recording fake
// shell, the log lines and the program output, all on a multi-threaded
// runtime as in the program.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_daemon.hpp"
#include "fake_shell.hpp"
#include "log_lines.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"
#include "ui/app/app_state.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::daemon_process::testing {

using velkaro::testing::FakeDaemon;

class StartCheckTest : public ::testing::Test {
 protected:
  // The second status attempt comes soon: no test waits for its pause.
  StartCheckTest() { limits_.status_retry = std::chrono::milliseconds(20); }
  ~StartCheckTest() override {
    if (state_) {
      kill_daemon_sidecar(app());
      // The shared client and the child's output task end on the runtime,
      // before it goes.
      runtime_.block_on([](std::shared_ptr<ClientHolder> holder) -> asio::awaitable<void> {
        auto held = co_await holder->lock();
        held->reset();
      }(state_->client_slot.holder()));
    }
    runtime_.wind_down(std::chrono::seconds(5));
    for (auto& stop : stops_) stop.wait();
  }

  // Makes the state; the lifecycle and the clock are the test's to choose
  // before the first call.
  void make_state(app::DaemonLifecycleMode mode = app::DaemonLifecycleMode::kRunInBackground,
                  runtime::Clock* clock = &runtime::system_clock()) {
    ClientOptions options;
    options.connect.address = daemon_.address();
    options.connect.token_path = daemon_.token_path();
    options.clock = clock;
    // An old daemon that does not stop is given up on quickly.
    options.limits.port_close = std::chrono::milliseconds(100);
    options.limits.port_probe = std::chrono::milliseconds(10);
    state_ = std::make_unique<app::AppState>(mode, std::move(options));
  }

  DaemonApp app() {
    if (!state_) make_state();
    DaemonApp a{.state = *state_,
                .pages = shell_,
                .sidecar = sidecar_,
                .updates = [this] { return updates_.get(); },
                .write_output =
                    [this](std::string_view line) {
                      std::lock_guard lock(mu_);
                      output_.emplace_back(line);
                    }};
    a.limits = limits_;
    return a;
  }

  // A stub sidecar: writes its arguments as one line to args_file(), then
  // runs `body` as a shell script.
  void stub_sidecar(const std::string& body) {
    const auto path = dir_.path() / "velkarod";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << args_file().string() << "'\n"
                        << body << "\n";
    ::chmod(path.c_str(), 0755);
    sidecar_ = SidecarProgram::at(path);
  }
  std::filesystem::path args_file() const { return dir_.path() / "args"; }
  // One line per start of the stub.
  std::vector<std::string> stub_starts() const {
    std::vector<std::string> lines;
    std::ifstream in(args_file());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Nothing listens on the daemon's port any more.
  void no_daemon() { daemon_.stop_listening(); }
  // The scripted daemon answers getStatus with `status_line` and stops
  // listening after it has answered a shutdown request, or keeps running
  // when `stops` is false.
  void running_daemon(std::string status_line, bool stops = true) {
    daemon_.set_script([this, status_line, stops](const FakeDaemon::Line& line) {
      if (line.text.find(R"("type":"shutdown")") != std::string::npos) {
        if (stops) {
          std::lock_guard lock(mu_);
          stops_.push_back(std::async(std::launch::async, [this] { daemon_.stop_listening(); }));
        }
        return FakeDaemon::Reply::send({FakeDaemon::kOk});
      }
      return FakeDaemon::Reply::send({status_line});
    });
  }
  // The lines the scripted daemon received after the auth lines.
  std::vector<std::string> daemon_requests() const {
    std::vector<std::string> requests;
    for (const auto& line : daemon_.lines()) {
      if (line.text != daemon_.auth_line()) requests.push_back(line.text);
    }
    return requests;
  }

  Result<void> ensure(std::vector<std::string> args = {}) {
    return runtime_.block_on(ensure_daemon(app(), std::move(args)));
  }
  bool child_held() {
    return state_->sidecar_child.with(
        [](const std::optional<shell::ChildProcess>& child) { return child.has_value(); });
  }
  std::vector<std::string> output() {
    std::lock_guard lock(mu_);
    return output_;
  }
  std::vector<std::string> page_events() const {
    std::vector<std::string> events;
    for (const auto& line : shell_.lines()) {
      if (line.starts_with("emit ")) events.push_back(line);
    }
    return events;
  }

  velkaro::testing::LogLines logs_;
  velkaro::testing::TempDir dir_;
  FakeDaemon daemon_;
  velkaro::testing::FakeShell shell_;
  SidecarProgram sidecar_ = SidecarProgram::at("/nonexistent/velkarod");
  std::unique_ptr<updates::Updates> updates_ =
      updates::new_update_state(std::string(kAppVersion), {}, "");
  DaemonLimits limits_;
  std::unique_ptr<app::AppState> state_;
  std::mutex mu_;
  std::vector<std::string> output_;
  std::vector<std::future<void>> stops_;
  runtime::Runtime runtime_{2};
};

}  // namespace velkaro::ui::daemon_process::testing
