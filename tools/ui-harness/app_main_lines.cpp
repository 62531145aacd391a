// ui-harness --app: the desktop program's start-up over the fake shell.
//
//   ui-harness --app [--sidecar PATH] [ARG…]
//   ui-harness --glyph STATE SIDE FILE
//
// --app runs the program's start-up with ARG… as its arguments (the program
// path first) and prints what reaches the window and the tray, one line
// each: "window show", "window close", "tray tooltip TEXT", "tray icon
// STATE", "tray menu ITEMS" (`id=text` joined by "|", "-" a separator,
// " (disabled)" after a disabled item), and "exit CODE" at the end. Lines of
// standard input act as the user: "tray-menu ID", "tray-click left|right",
// "window-close". A second launch hands over to the first and exits 0.
// --glyph writes the tray glyph of STATE at SIDE pixels as a PNG.

#include <unistd.h>

#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/platform/png_codec.hpp"
#include "fake_shell.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/user_dirs.hpp"
#include "ui/app/app_state.hpp"
#include "ui/app/ui_settings_file.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/daemon_process/daemon_texts.hpp"
#include "ui/daemon_process/ensure_daemon.hpp"
#include "ui/daemon_process/sidecar_child.hpp"
#include "ui/interrupt.hpp"
#include "ui/output_redirect.hpp"
#include "ui/single_instance.hpp"
#include "ui/start_up.hpp"
#include "ui/tray/tray_glyph.hpp"
#include "ui/tray/tray_icon.hpp"

namespace ui_harness {

namespace {

namespace ui = velkaro::ui;

void say(std::string_view line) {
  const std::string out = std::string(line) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

// The fake shell with a main thread of its own: tasks queue up and run in
// order on the thread that runs `run_loop`. It prints what the window and
// the tray are asked to do.
class AppShell final : public velkaro::testing::FakeShell {
 public:
  AppShell() : FakeShell(&std::cout) {}

  velkaro::Result<void> run_on_main_thread(std::move_only_function<void()> task) override {
    std::lock_guard lock(mu_);
    if (ended_) return velkaro::fail("the event loop has ended");
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    return {};
  }
  void exit_program(int code) override {
    FakeShell::exit_program(code);
    std::lock_guard lock(mu_);
    exit_ = code;
    wake_.notify_one();
  }
  // Runs queued tasks until the program exits; returns its code.
  int run_loop() {
    for (;;) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return exit_ || !tasks_.empty(); });
        if (exit_) {
          ended_ = true;
          return *exit_;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  velkaro::Result<void> show_window(std::string_view label) override {
    auto shown = FakeShell::show_window(label);
    if (shown) say("window show");
    return shown;
  }
  velkaro::Result<void> hide_window(std::string_view label) override {
    // The tray's "Hide window" closes the window, which destroys it.
    if (!window_exists(label)) return velkaro::fail("no window");
    close_window(label);
    say("window close");
    if (on_destroyed) on_destroyed(label);
    return {};
  }
  velkaro::Result<void> set_tray_picture(const ui::shell::TrayPicture& picture) override {
    auto set = FakeShell::set_tray_picture(picture);
    if (set) say("tray icon " + std::to_string(last_glyph));
    return set;
  }
  velkaro::Result<void> set_tray_tooltip(std::string_view text) override {
    auto set = FakeShell::set_tray_tooltip(text);
    if (set) say("tray tooltip " + std::string(text));
    return set;
  }
  velkaro::Result<void> set_tray_menu(const ui::shell::TrayMenu& menu) override {
    auto set = FakeShell::set_tray_menu(menu);
    if (set) say("tray menu " + ui::tray::tray_menu_text(menu));
    return set;
  }

  int last_glyph = 0;
  std::function<void(std::string_view)> on_destroyed;

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> tasks_;
  std::optional<int> exit_;
  bool ended_ = false;
};

// Reads the user's lines and hands each to the main thread.
void read_user_lines(AppShell& shell, const ui::tray::TrayApp& app) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    (void)shell.run_on_main_thread([&shell, app, line] {
      if (line.starts_with("tray-menu ")) {
        ui::tray::on_tray_menu_event(app, std::string_view(line).substr(10));
      } else if (line == "tray-click left") {
        ui::tray::on_tray_icon_event(
            app, {ui::tray::TrayButton::kLeft, ui::tray::TrayButtonAction::kRelease});
      } else if (line == "tray-click right") {
        ui::tray::on_tray_icon_event(
            app, {ui::tray::TrayButton::kRight, ui::tray::TrayButtonAction::kPress});
      } else if (line == "window-close") {
        (void)shell.hide_window(ui::shell::kMainWindowLabel);
      } else if (!line.empty()) {
        say("error unknown line " + line);
      }
    });
  }
}

}  // namespace

int run_glyph(int argc, char** argv) {
  unsigned state = 0;
  unsigned side = 0;
  if (argc != 3 ||
      std::from_chars(argv[0], argv[0] + std::strlen(argv[0]), state).ec != std::errc{} ||
      std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), side).ec != std::errc{} ||
      state < 1 || state > 3) {
    std::fputs("Usage: ui-harness --glyph 1|2|3 SIDE FILE\n", stderr);
    return 2;
  }
  auto glyph = ui::tray::render_tray_glyph(static_cast<ui::tray::TrayGlyphState>(state), side);
  if (!glyph) {
    std::fprintf(stderr, "%s\n", glyph.error().text().c_str());
    return 1;
  }
  auto png = velkaro::core::platform::encode_png_rgba({glyph->side, glyph->side, glyph->rgba});
  if (!png) {
    std::fprintf(stderr, "%s\n", png.error().text().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  return out ? 0 : 1;
}

int run_app(int argc, char** argv) {
  ui::block_interrupt_signals();
  std::optional<std::filesystem::path> sidecar;
  std::vector<std::string> args{"velkaro-ui"};
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sidecar" && i + 1 < argc) {
      sidecar = argv[++i];
    } else {
      args.emplace_back(arg);
    }
  }
  auto folder = velkaro::runtime::config_dir();
  if (folder) ui::redirect_output_without_console(*folder);
  // Info and up, whatever the environment says.
  (void)velkaro::runtime::init_logging("info");
  velkaro::runtime::set_log_filter(*velkaro::runtime::LogFilter::parse("info"));
  const auto settings = ui::app::load_ui_settings();

  AppShell shell;
  ui::tray::TrayApp* tray_for_second = nullptr;
  std::mutex second_mu;
  std::unique_ptr<ui::InstanceGuard> guard;
  if (folder) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec).string();
    auto taken = ui::take_single_instance(
        *folder, args, cwd, [&](std::vector<std::string> second_args, std::string second_cwd) {
          (void)shell.run_on_main_thread([&, second_args, second_cwd] {
            std::lock_guard lock(second_mu);
            if (tray_for_second) ui::on_second_instance(*tray_for_second, second_args, second_cwd);
          });
        });
    if (taken) {
      if (auto* handed = std::get_if<ui::HandedOver>(&*taken)) {
        if (handed->acknowledged) return 0;
        std::fprintf(stderr, "%s\n", std::string(ui::kAlreadyRunningText).c_str());
        return 1;
      }
      guard = std::move(std::get<std::unique_ptr<ui::InstanceGuard>>(*taken));
    }
  }

  velkaro::runtime::Runtime runtime(2);
  ui::app::AppState state(settings.daemon_lifecycle);
  ui::daemon_process::DaemonApp daemon{
      .state = state,
      .pages = shell,
      .sidecar = sidecar ? ui::daemon_process::SidecarProgram::at(*sidecar)
                         : ui::daemon_process::SidecarProgram::beside_executable()};
  ui::tray::TrayMemory memory;
  ui::tray::TrayApp tray{state, shell, memory, runtime.executor(), {}, {}, {}};
  tray.ensure_daemon = [daemon]() { return ui::daemon_process::ensure_daemon(daemon); };
  tray.kill_daemon_sidecar = [daemon] { ui::daemon_process::kill_daemon_sidecar(daemon); };
  tray.render_glyph = [&shell](ui::tray::TrayGlyphState s) {
    shell.last_glyph = s;
    // No small-icon metric on Linux: the tray host scales the 64 pixels.
    return ui::tray::render_tray_glyph(s, ui::tray::kGlyphSide);
  };
  shell.on_destroyed = [&tray](std::string_view label) {
    ui::on_main_window_event(tray, label, ui::WindowEvent::kDestroyed);
  };
  {
    std::lock_guard lock(second_mu);
    tray_for_second = &tray;
  }

  ui::StartUp start{tray, args, {}, {}, {}};
  start.install_ctrl_c = [&tray]() {
    return ui::install_interrupt_handler([tray] {
      ui::ctrl_c_cleanup(tray);
      say("exit 0");
      std::_Exit(0);
    });
  };
  int code = 1;
  (void)shell.run_on_main_thread([&] {
    if (auto set = ui::setup_app(start); !set) {
      std::fprintf(stderr, "%s\n", set.error().text().c_str());
      shell.exit_program(1);
    }
  });
  std::thread([&shell, tray] { read_user_lines(shell, tray); }).detach();
  code = shell.run_loop();
  say("exit " + std::to_string(code));
  std::fflush(stdout);
  // The tasks run for the life of the program; the process ends under them.
  std::_Exit(code);
}

}  // namespace ui_harness
