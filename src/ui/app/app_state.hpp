#pragma once

// What every part of the desktop program shares: created once at start and
// kept until the process ends. Each member has its own guard; the plain
// locks are held only to copy or store a value, never two at once and never
// across a wait. `daemon_start_lock` and the client holder are asynchronous
// locks that are held across waits.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "runtime/rw_lock.hpp"
#include "ui/app/guarded.hpp"
#include "ui/app/sidecar_handles.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/control/client_slot.hpp"
#include "ui/control/frontend_topology.hpp"

namespace velkaro::ui::app {

// The incoming copy, as the tray's tooltip shows it.
struct CopyStatus {
  bool active = false;
  std::uint64_t percent = 0;
  friend bool operator==(const CopyStatus&, const CopyStatus&) = default;
};

enum class TrayRole : std::uint8_t { kNone = 0, kServer = 1, kClient = 2 };

// What the tray last showed.
struct TrayState {
  bool daemon_running = false;
  TrayRole role = TrayRole::kNone;
  friend bool operator==(const TrayState&, const TrayState&) = default;
};

inline constexpr std::string_view kLocalMachine = "local";

struct AppState {
  // `lifecycle` is the daemon's lifecycle as the settings file gave it at
  // start; `client_options` say where and how the shared client connects.
  explicit AppState(DaemonLifecycleMode lifecycle, ClientOptions client_options = {})
      : client_slot(std::move(client_options)), daemon_lifecycle(lifecycle) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Never changes.
  const std::string active_machine{kLocalMachine};
  // The daemon's `inputEnabled` as last seen.
  std::atomic<bool> capture_enabled{false};
  // The machines and links that a layout command last received.
  Guarded<FrontendTopology> topology_cache;
  ClientSlot client_slot;
  Guarded<CopyStatus> copy_status;
  Guarded<std::optional<SidecarChild>> sidecar_child;
  Guarded<std::optional<SidecarJob>> sidecar_job;
  // Held for one whole start check of the daemon, so that checks never overlap.
  runtime::AsyncMutex<std::monostate> daemon_start_lock;
  Guarded<TrayState> tray_state;
  Guarded<DaemonLifecycleMode> daemon_lifecycle;
};

// The state at start, with the daemon's lifecycle read from the settings
// file.
std::unique_ptr<AppState> create_app_state(ClientOptions client_options = {});

}  // namespace velkaro::ui::app
