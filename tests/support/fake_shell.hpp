#pragma once

// A desktop shell without a display for the tests and ui-harness. It acts
// like a small real shell (windows by label that can be hidden, shown,
// focused and closed, a configuration with the main window's entry, a tray
// icon, a resource folder) and records what leaves the program, one line
// each, in the order it happens:
//   emit NAME PAYLOAD       an event to every page
//   emit-main NAME PAYLOAD  an event to the window "main" only
//   notify TITLE BODY       a desktop notification
//   open PATH               a file or address handed to its default program
// Each line is kept and, when an output stream is given, printed as well.
// Failures of the system are set by the test (`failures`).

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/desktop_shell.hpp"

namespace velkaro::testing {

class FakeShell : public ui::shell::DesktopShell {
 public:
  // An entry of the configuration's window list.
  struct WindowEntry {
    std::string label;
    std::string page;
  };
  struct Window {
    WindowEntry entry;
    bool visible = false;
    bool devtools_open = false;
  };
  // Texts of the failures the shell reports; none means the call works.
  struct Failures {
    std::optional<std::string> create_window;
    std::optional<std::string> show_window;
    std::optional<std::string> focus_window;
    std::optional<std::string> notify;
    std::optional<std::string> open;
    std::optional<std::string> resource_dir;
    std::optional<std::string> emit;
  };

  explicit FakeShell(std::ostream* out = nullptr) : out_(out) {
    entries_.push_back({std::string(ui::shell::kMainWindowLabel), "index.html"});
  }

  // ---- What the test sets ----
  Failures failures;
  std::filesystem::path resources = "/nonexistent/velkaro-resources";

  void set_window_entries(std::vector<WindowEntry> entries) {
    std::lock_guard lock(mu_);
    entries_ = std::move(entries);
  }
  // The window is destroyed, as when the user closes it.
  void close_window(std::string_view label) {
    std::lock_guard lock(mu_);
    windows_.erase(std::string(label));
  }
  void set_tray_icon_present(bool present) {
    std::lock_guard lock(mu_);
    tray_present_ = present;
  }

  // ---- What the test reads ----
  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  void clear_lines() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  std::optional<Window> window(std::string_view label) const {
    std::lock_guard lock(mu_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return std::nullopt;
    return it->second;
  }
  // The label of the window that has the input focus, empty for none.
  std::string focused() const {
    std::lock_guard lock(mu_);
    return focused_;
  }
  int windows_created() const {
    std::lock_guard lock(mu_);
    return created_;
  }
  std::optional<int> exit_code() const {
    std::lock_guard lock(mu_);
    return exit_code_;
  }
  std::string tray_tooltip() const {
    std::lock_guard lock(mu_);
    return tooltip_;
  }
  ui::shell::TrayMenu tray_menu() const {
    std::lock_guard lock(mu_);
    return menu_;
  }
  ui::shell::TrayPicture tray_picture() const {
    std::lock_guard lock(mu_);
    return picture_;
  }

  // Records a line of the program's own beside the shell's (a seam that
  // stands in for a routine not built here), in the same order.
  void note(std::string line) { record(std::move(line)); }

  // ---- The shell ----
  Result<void> emit_to_pages(std::string_view event, std::string_view payload_json) override {
    if (failures.emit) return fail(*failures.emit);
    record("emit " + std::string(event) + " " + std::string(payload_json));
    return {};
  }
  Result<void> emit_to_main(std::string_view event, std::string_view payload_json) override {
    if (failures.emit) return fail(*failures.emit);
    record("emit-main " + std::string(event) + " " + std::string(payload_json));
    return {};
  }
  Result<void> open_address(std::string_view address) override {
    if (failures.open) return fail(*failures.open);
    record("open " + std::string(address));
    return {};
  }

  bool window_exists(std::string_view label) override { return window(label).has_value(); }
  bool window_visible(std::string_view label) override {
    auto w = window(label);
    return w && w->visible;
  }
  Result<void> show_window(std::string_view label) override {
    if (failures.show_window) return fail(*failures.show_window);
    return change_window(label, [](Window& w) { w.visible = true; });
  }
  Result<void> hide_window(std::string_view label) override {
    auto hidden = change_window(label, [](Window& w) { w.visible = false; });
    std::lock_guard lock(mu_);
    if (hidden && focused_ == label) focused_.clear();
    return hidden;
  }
  Result<void> focus_window(std::string_view label) override {
    if (failures.focus_window) return fail(*failures.focus_window);
    std::lock_guard lock(mu_);
    if (!windows_.contains(std::string(label))) return fail("no window " + std::string(label));
    focused_ = std::string(label);
    return {};
  }
  Result<void> open_devtools(std::string_view label) override {
    return change_window(label, [](Window& w) { w.devtools_open = true; });
  }
  std::optional<std::string> first_window_label() override {
    std::lock_guard lock(mu_);
    if (entries_.empty()) return std::nullopt;
    return entries_.front().label;
  }
  Result<void> create_window_from_entry(std::string_view label) override {
    if (failures.create_window) return fail(*failures.create_window);
    std::lock_guard lock(mu_);
    auto entry = std::find_if(entries_.begin(), entries_.end(),
                              [&](const WindowEntry& e) { return e.label == label; });
    if (entry == entries_.end()) return fail("no window entry " + std::string(label));
    if (windows_.contains(entry->label)) return fail("a window " + entry->label + " exists");
    windows_[entry->label] = Window{*entry, false, false};
    ++created_;
    return {};
  }

  Result<void> notify(std::string_view title, std::string_view body) override {
    if (failures.notify) return fail(*failures.notify);
    record("notify " + std::string(title) + " " + std::string(body));
    return {};
  }
  Result<void> open_path(const std::filesystem::path& path) override {
    if (failures.open) return fail(*failures.open);
    record("open " + path.string());
    return {};
  }
  Result<std::filesystem::path> resource_dir() override {
    if (failures.resource_dir) return fail(*failures.resource_dir);
    return resources;
  }

  void exit_program(int code) override {
    std::lock_guard lock(mu_);
    exit_code_ = code;
  }
  // No event loop: the task runs at once on the calling thread.
  Result<void> run_on_main_thread(std::move_only_function<void()> task) override {
    task();
    return {};
  }

  Result<void> set_tray_picture(const ui::shell::TrayPicture& picture) override {
    std::lock_guard lock(mu_);
    if (!tray_present_) return fail("no tray icon");
    picture_ = picture;
    return {};
  }
  Result<void> set_tray_tooltip(std::string_view text) override {
    std::lock_guard lock(mu_);
    if (!tray_present_) return fail("no tray icon");
    tooltip_ = std::string(text);
    return {};
  }
  Result<void> set_tray_menu(const ui::shell::TrayMenu& menu) override {
    std::lock_guard lock(mu_);
    if (!tray_present_) return fail("no tray icon");
    menu_ = menu;
    return {};
  }

 private:
  void record(std::string line) {
    std::lock_guard lock(mu_);
    // One write per line, so that lines printed from other threads never
    // land inside it.
    if (out_ != nullptr) *out_ << (line + '\n') << std::flush;
    lines_.push_back(std::move(line));
  }
  Result<void> change_window(std::string_view label, const std::function<void(Window&)>& change) {
    std::lock_guard lock(mu_);
    auto it = windows_.find(std::string(label));
    if (it == windows_.end()) return fail("no window " + std::string(label));
    change(it->second);
    return {};
  }

  std::ostream* out_;
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<WindowEntry> entries_;
  std::map<std::string, Window, std::less<>> windows_;
  std::string focused_;
  int created_ = 0;
  std::optional<int> exit_code_;
  bool tray_present_ = true;
  std::string tooltip_;
  ui::shell::TrayMenu menu_;
  ui::shell::TrayPicture picture_;
};

}  // namespace velkaro::testing
