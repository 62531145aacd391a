#pragma once

// The probe's stand-in for the desktop program's daemon control: it starts
// the daemon program it was given (in whatever network namespace the probe
// runs in) and stops a daemon through the control protocol's shutdown
// request. It checks no daemon version and holds no job object; the desktop
// program's own daemon child replaces it once that exists. Linux only.

#include <sys/types.h>

#include <filesystem>
#include <mutex>

#include <asio/awaitable.hpp>

#include "ui/updates/update_shell.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::tools {

class ProbeDaemonControl final : public ui::updates::DaemonControl {
 public:
  // `program` empty: nothing is started, and a start fails.
  ProbeDaemonControl(std::filesystem::path program, const ui::updates::Updates& updates)
      : program_(std::move(program)), updates_(updates) {}

  asio::awaitable<Result<void>> ensure_daemon() override;
  asio::awaitable<void> stop_daemon_for_update() override;

 private:
  asio::awaitable<bool> answers_once();
  asio::awaitable<bool> answers_within(std::chrono::milliseconds limit);
  asio::awaitable<bool> port_refuses();
  asio::awaitable<void> ask_to_shut_down();
  asio::awaitable<void> shut_down_within(std::chrono::milliseconds limit);

  std::filesystem::path program_;
  const ui::updates::Updates& updates_;
  std::mutex child_mutex_;
  pid_t child_ = -1;
};

}  // namespace velkaro::tools
