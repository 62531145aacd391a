#include "ui/tray/tray_icon.hpp"

#include <optional>
#include <string>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "ipc/client/port_probe.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/logging.hpp"
#include "ui/app/main_window.hpp"
#include "ui/control/request_helpers.hpp"
#include "ui/control/within_limit.hpp"

namespace velkaro::ui::tray {

namespace {

namespace request = ipc::messages::request;

spdlog::logger& tray_log() {
  static auto logger = runtime::make_module_logger("velkaro_ui::tray_icon");
  return *logger;
}

void on_main(const TrayApp& app, std::move_only_function<void()> task) {
  // Once the event loop has ended there is nothing left to show.
  (void)app.shell.run_on_main_thread(std::move(task));
}

void show_window_on_main(const TrayApp& app) {
  on_main(app, [&shell = app.shell] { app::show_main_window(shell); });
}

template <typename Task>
void spawn(const TrayApp& app, Task task) {
  asio::co_spawn(app.executor, std::move(task), asio::detached);
}

// What the daemon says, over the shared client, within the connect and
// status limits.
asio::awaitable<TrayView> query_tray_view(TrayApp app) {
  TrayView view;
  bool connected = false;
  auto holder = app.state.client_slot.holder();
  const auto& options = app.state.client_slot.options();
  {
    auto held = co_await holder->lock();
    if (co_await client_handle(*held, options)) {
      connected = true;
      auto status = co_await request_status(*held, options);
      if (status) view = tray_view_of(*status);
    }
  }
  if (!connected) view.text = std::string(kTooltipNotRunning);
  co_return view;
}

// Waits until nothing answers on the daemon's control port, within the
// port-close limit; true once it closed.
asio::awaitable<bool> wait_for_port_close(const ClientOptions& options) {
  auto& clock = *options.clock;
  const auto deadline = clock.now() + options.limits.port_close;
  for (;;) {
    if (!co_await ipc::client::daemon_port_answers(options.connect.address)) co_return true;
    if (clock.now() >= deadline) co_return false;
    co_await clock.sleep_for(options.limits.port_probe);
  }
}

}  // namespace

void set_tray_tooltip(const TrayApp& app, std::string_view text) {
  (void)app.shell.set_tray_tooltip(text);
}

void set_tray_icon_state(const TrayApp& app, TrayGlyphState state) {
  if (app.memory.glyph.load() == state) return;
  if (!app.render_glyph) return;
  auto picture = app.render_glyph(state);
  if (!picture) {
    tray_log().error("Failed to draw the tray glyph: {}", picture.error().text());
    return;
  }
  if (app.shell.set_tray_picture(*picture)) app.memory.glyph.store(state);
}

void build_tray_menu(const TrayApp& app, bool visible, bool daemon_running, app::TrayRole role) {
  const auto key = tray_menu_key(visible, daemon_running, role);
  if (app.memory.menu_key.load() == key) return;
  if (app.shell.set_tray_menu(tray_menu_items(visible, daemon_running, role))) {
    app.memory.menu_key.store(key);
  }
}

asio::awaitable<void> refresh_tray_status(TrayApp app) {
  auto view = co_await query_tray_view(app);
  app.state.tray_state.set({view.daemon_running, view.role});
  // A copy cannot go on without a daemon: its end was never reported, so
  // its tooltip would otherwise stay for good.
  if (view.text == kTooltipNotRunning) app.state.copy_status.set({});
  const auto copy = app.state.copy_status.get();
  if (copy.active) view.text = copy_tooltip_text(copy.percent);
  // The holder is released: the rest is the shell's, on its own thread.
  on_main(app, [app, view = std::move(view)] {
    set_tray_tooltip(app, view.text);
    set_tray_icon_state(app, view.glyph);
    const bool visible = app.shell.window_visible(shell::kMainWindowLabel);
    build_tray_menu(app, visible, view.daemon_running, view.role);
  });
}

asio::awaitable<void> tray_status_loop(TrayApp app) {
  auto& clock = *app.state.client_slot.options().clock;
  for (;;) {
    co_await refresh_tray_status(app);
    co_await clock.sleep_for(app.limits.status_period);
  }
}

void spawn_tray_refresh(const TrayApp& app) { spawn(app, refresh_tray_status(app)); }

void emit_copy_progress(const TrayApp& app, std::string_view name, std::uint64_t received,
                        std::uint64_t total) {
  std::string payload;
  {
    ipc::json::Writer w(payload);
    w.begin_object();
    w.key("name");
    w.string(name);
    w.key("received");
    w.unsigned_integer(received);
    w.key("total");
    w.unsigned_integer(total);
    w.end_object();
  }
  (void)app.shell.emit_to_main("copy-progress", payload);
  const auto percent = copy_percent(received, total);
  app.state.copy_status.set({percent.has_value(), percent.value_or(0)});
  if (percent) {
    on_main(app, [app, text = copy_tooltip_text(*percent)] { set_tray_tooltip(app, text); });
  } else {
    spawn_tray_refresh(app);
  }
}

void on_tray_menu_event(const TrayApp& app, std::string_view id) {
  const auto tray = app.state.tray_state.get();
  if (id == "show" || id == "choose") {
    app::show_main_window(app.shell);
    build_tray_menu(app, true, tray.daemon_running, tray.role);
  } else if (id == "hide") {
    // Destroys the window; start-up's window hook then offers "Show window".
    (void)app.shell.hide_window(shell::kMainWindowLabel);
  } else if (id == "start") {
    spawn(app, tray_role_task(app, request::Resume{}));
  } else if (id == "stop") {
    spawn(app, tray_role_task(app, request::Stop{}));
  } else if (id == "restart") {
    spawn(app, tray_restart_task(app, app.state.client_slot.holder()));
  } else if (id == "exit") {
    spawn(app, quit_task(app, app.state.client_slot.holder()));
  }
}

void on_tray_icon_event(const TrayApp& app, TrayClick click) {
  if (click.button == TrayButton::kLeft && click.action == TrayButtonAction::kRelease) {
    app::show_main_window(app.shell);
  } else if (click.button == TrayButton::kRight && click.action == TrayButtonAction::kPress) {
    spawn_tray_refresh(app);
  }
}

asio::awaitable<void> tray_role_task(TrayApp app, ipc::messages::IpcRequest req) {
  auto holder = app.state.client_slot.holder();
  const auto& options = app.state.client_slot.options();
  std::optional<std::string> failure;
  {
    auto held = co_await holder->lock();
    bool connected = co_await client_handle(*held, options);
    if (!connected && app.ensure_daemon) {
      auto started = co_await app.ensure_daemon();
      if (started) connected = co_await client_handle(*held, options);
    }
    if (!connected) {
      tray_log().error("The daemon is not reachable");
      co_return;
    }
    auto answer = co_await daemon_request(*held, std::move(req), options);
    if (!answer) {
      failure = answer.error().text();
    } else if (auto* error = std::get_if<ipc::messages::response::Error>(&*answer)) {
      failure = error->message;
    }
  }
  if (failure) {
    tray_log().error("{}", *failure);
    show_window_on_main(app);
  }
  co_await refresh_tray_status(app);
}

asio::awaitable<void> tray_restart_task(TrayApp app, std::shared_ptr<ClientHolder> holder) {
  const auto& options = app.state.client_slot.options();
  {
    auto held = co_await holder->lock();
    ipc::messages::IpcRequest shutdown = request::Shutdown{};
    (void)co_await daemon_request(*held, std::move(shutdown), options);
    // The old daemon's connection is of no further use.
    held->reset();
  }
  co_await options.clock->sleep_for(app.limits.restart_pause);
  // A daemon that is still closing would pass the start check and then end;
  // the new one is started only once the old one's port has closed.
  if (!co_await wait_for_port_close(options)) {
    tray_log().error("Failed to restart daemon: the background service did not stop");
  } else if (app.ensure_daemon) {
    auto started = co_await app.ensure_daemon();
    if (!started) tray_log().error("Failed to restart daemon: {}", started.error().text());
  }
  co_await refresh_tray_status(app);
}

asio::awaitable<void> quit_task(TrayApp app, std::shared_ptr<ClientHolder> holder) {
  const auto& options = app.state.client_slot.options();
  auto& clock = *options.clock;
  if (app.state.daemon_lifecycle.get() == app::DaemonLifecycleMode::kShutdownWithApp) {
    {
      auto held = co_await holder->lock();
      auto exchange = daemon_request(*held, request::Shutdown{}, options);
      auto answered = co_await within_limit(clock, app.limits.quit_shutdown, std::move(exchange));
      // A cut exchange leaves the connection behind a request that may still
      // be answered: it goes with the client.
      if (!answered) held->reset();
    }
    if (app.kill_daemon_sidecar) app.kill_daemon_sidecar();
  }
  co_await clock.sleep_for(app.limits.quit_pause);
  on_main(app, [&shell = app.shell] { shell.exit_program(0); });
}

}  // namespace velkaro::ui::tray
