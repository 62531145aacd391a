// The lines that start, replace and stop the daemon as the desktop program
// does, with its child process:
//   ensure-daemon [ARG...] -> ok                 (the start check; ARGs go to a started daemon)
//   stop-for-update        -> ok                 (the stop before an update)
//   kill-sidecar           -> ok                 (as the tray's quit does)
//   lifecycle              -> lifecycle <mode>   (shutdownWithApp or runInBackground)
//   withdraw on|off        -> ok                 (this version withdrawn or supported)

#include <array>
#include <string>
#include <vector>

#include "harness.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/daemon_process/stop_for_update.hpp"

namespace ui_harness {

namespace {

namespace dp = velkaro::ui::daemon_process;
namespace updates = velkaro::ui::updates;
using velkaro::fail;
using velkaro::Result;

asio::awaitable<Result<std::string>> ensure_daemon_line(Harness& h, std::string_view rest) {
  std::vector<std::string> args;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    if (space != 0) args.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  auto started = co_await dp::ensure_daemon(h.daemon_app(), std::move(args));
  if (!started) co_return std::unexpected(std::move(started.error()));
  co_return std::string("ok");
}

asio::awaitable<Result<std::string>> stop_for_update_line(Harness& h, std::string_view rest) {
  if (!rest.empty()) co_return fail("stop-for-update takes nothing");
  co_await dp::stop_daemon_for_update(h.daemon_app());
  co_return std::string("ok");
}

asio::awaitable<Result<std::string>> kill_sidecar_line(Harness& h, std::string_view rest) {
  if (!rest.empty()) co_return fail("kill-sidecar takes nothing");
  dp::kill_daemon_sidecar(h.daemon_app());
  co_return std::string("ok");
}

asio::awaitable<Result<std::string>> lifecycle_line(Harness& h, std::string_view rest) {
  if (!rest.empty()) co_return fail("lifecycle takes nothing");
  co_return "lifecycle " +
      std::string(velkaro::ui::app::daemon_lifecycle_name(dp::lifecycle_mode(h.daemon_app())));
}

asio::awaitable<Result<std::string>> withdraw_line(Harness& h, std::string_view rest) {
  if (rest != "on" && rest != "off") co_return fail("withdraw takes on or off");
  const auto support =
      rest == "on" ? updates::UpdateSupport::kWithdrawn : updates::UpdateSupport::kSupported;
  h.updates->change_status([&](updates::UpdateStatus& status) { status.support = support; });
  co_return std::string("ok");
}

constexpr std::array kDaemonLines = {
    LineHandler{"ensure-daemon", &ensure_daemon_line},
    LineHandler{"stop-for-update", &stop_for_update_line},
    LineHandler{"kill-sidecar", &kill_sidecar_line},
    LineHandler{"lifecycle", &lifecycle_line},
    LineHandler{"withdraw", &withdraw_line},
};

}  // namespace

std::span<const LineHandler> daemon_lines() { return kDaemonLines; }

}  // namespace ui_harness
