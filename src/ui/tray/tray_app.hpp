#pragma once

// What the tray reaches: the shared state, the shell, the runtime on which
// its tasks run, and the daemon child's routines. Cheap to copy; every copy
// refers to the same program-wide objects, which live until the program
// ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/app/app_state.hpp"
#include "ui/shell/desktop_shell.hpp"
#include "ui/tray/tray_view.hpp"

namespace velkaro::ui::tray {

// The last glyph state and menu key that the shell accepted: 0 and 255 (no
// value) at first, so that the first request always draws.
struct TrayMemory {
  std::atomic<std::uint8_t> glyph{0};
  std::atomic<std::uint8_t> menu_key{255};
};

// The product's limits; tests drive them through the clients' clock.
struct TrayLimits {
  std::chrono::milliseconds status_period{2000};
  std::chrono::milliseconds restart_pause{500};
  std::chrono::milliseconds quit_shutdown{750};
  std::chrono::milliseconds quit_pause{100};
};

struct TrayApp {
  app::AppState& state;
  shell::DesktopShell& shell;
  TrayMemory& memory;
  // Where the tray's tasks run, detached.
  asio::any_io_executor executor;
  // The start check of the daemon child: succeeds once a daemon of this
  // version answers, else fails with a text for the user.
  std::function<asio::awaitable<Result<void>>()> ensure_daemon;
  // Kills the daemon child that this program holds, if any.
  std::function<void()> kill_daemon_sidecar;
  // Draws the glyph of a state; a failure leaves the icon's picture as it is.
  std::function<Result<shell::TrayPicture>(TrayGlyphState)> render_glyph;
  TrayLimits limits{};
};

}  // namespace velkaro::ui::tray
