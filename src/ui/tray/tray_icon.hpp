#pragma once

// The tray icon "main": its tooltip, glyph and menu follow the daemon's
// status, asked for every 2 seconds and after each change the program learns
// of; its menu shows or hides the window, starts, stops or restarts the
// daemon's role and quits the program.
//
// The handlers run on the main thread and never wait: everything that talks
// to the daemon runs as a task on the runtime. Tasks touch the shell on the
// main thread only after they released the control holder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "ipc/messages/ipc_request.hpp"
#include "ui/tray/tray_app.hpp"

namespace velkaro::ui::tray {

enum class TrayButton : std::uint8_t { kLeft, kRight, kOther };
enum class TrayButtonAction : std::uint8_t { kPress, kRelease, kDoubleClick, kMove };
struct TrayClick {
  TrayButton button = TrayButton::kLeft;
  TrayButtonAction action = TrayButtonAction::kRelease;
};

// Asks the daemon for its status and puts what it says on the icon. Never
// fails; overlapping runs take turns on the control holder.
asio::awaitable<void> refresh_tray_status(TrayApp app);

// Forever: a refresh, then 2 s of rest.
asio::awaitable<void> tray_status_loop(TrayApp app);

// These run on the main thread. A missing icon or a refusal is ignored; a
// refused picture or menu is not remembered, so the next refresh tries again.
void set_tray_tooltip(const TrayApp& app, std::string_view text);
void set_tray_icon_state(const TrayApp& app, TrayGlyphState state);
void build_tray_menu(const TrayApp& app, bool visible, bool daemon_running, app::TrayRole role);

// An incoming copy's progress, from the event pump (any thread).
void emit_copy_progress(const TrayApp& app, std::string_view name, std::uint64_t received,
                        std::uint64_t total);

// The icon's handlers, on the main thread.
void on_tray_menu_event(const TrayApp& app, std::string_view id);
void on_tray_icon_event(const TrayApp& app, TrayClick click);

asio::awaitable<void> tray_role_task(TrayApp app, ipc::messages::IpcRequest request);
asio::awaitable<void> tray_restart_task(TrayApp app, std::shared_ptr<ClientHolder> holder);
asio::awaitable<void> quit_task(TrayApp app, std::shared_ptr<ClientHolder> holder);

// Starts `refresh_tray_status` as a task of its own, without waiting.
void spawn_tray_refresh(const TrayApp& app);

}  // namespace velkaro::ui::tray
