#pragma once

// The constant record with which the desktop program starts its web view
// shell: identity, package information, the window entry, build, bundle and
// security settings, the updater's plug-in settings, the page's embedded
// files and the permission table of the page's built-in commands. Made once
// at start; nothing in it changes while the program runs.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/config/command_permissions.hpp"
#include "ui/config/page_files.hpp"
#include "ui/updates/semver.hpp"

namespace velkaro::ui::config {

struct AppIdentity {
  std::string_view product_name;      // the application's name in the shell
  std::string_view main_binary_name;  // the installed executable, without extension
  std::string_view identifier;        // the application's identity in the system
};

struct PackageInfo {
  std::string_view name;
  std::string_view package_name;
  std::string_view description;
  std::span<const std::string_view> authors;
  std::string version_text;  // "0.9.6": what the shell reports as the version
  updates::SemVer version;
};

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// A window the program may create. Settings that are not given are the
// shell's own (or the system's).
struct WindowEntry {
  std::string_view label;
  bool create_at_start = false;
  std::string_view content;  // the page file, without the leading "/"
  std::string_view title;
  LogicalSize inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool center = false;
  bool visible = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool javascript_enabled = true;
};

// Where the window's page comes from. Only a development build names a
// development server; every other build serves the embedded files alone.
struct BuildSettings {
  std::string_view frontend_dist;  // the page's build output, from the shell's sources
  std::optional<std::string> dev_url;
};

struct BundleSettings {
  std::span<const std::string_view> icons;
  // Programs the shell's child-process facility may start, by path from the
  // bundle ("binaries/velkarod"); a program is started by its file name.
  std::span<const std::string_view> external_bin;
};

struct SecuritySettings {
  // No policy: the shell adds none to what it serves.
  std::optional<std::string_view> csp;
  std::optional<std::string_view> dev_csp;
};

struct AppContext {
  AppIdentity identity;
  PackageInfo package;
  std::span<const WindowEntry> windows;
  BuildSettings build;
  BundleSettings bundle;
  SecuritySettings security;
  // {"updater": {"pubkey", "requireSignedVersion", "windows": {"installMode"}}},
  // as the updates core reads it.
  ipc::json::Value plugins;
  const PageFileTable* page_files = nullptr;
  const PermissionTable* permissions = nullptr;
};

// The address that a development build loads the page from.
inline constexpr std::string_view kDevServerAddress = "http://localhost:3000";
// The origin under which the shell serves the embedded files.
inline constexpr std::string_view kOwnPagePrefix = "velkaro://app/";

// Builds the record on a thread of its own with an 8 MiB stack and waits
// for it. Fails when that thread cannot be started or a constant text (the
// development address, the version) does not read; the program's start
// then ends.
Result<AppContext> make_app_context(const PageFileTable& page_files);

// Whether a page address is the program's own content: the embedded files
// as the shell serves them, and in a development build also the
// development server.
bool is_own_page(const AppContext& context, std::string_view address);

// Whether the child-process facility may start a program by this name: the
// file name of one of the bundle's external programs.
bool is_external_program(const AppContext& context, std::string_view name);

// The window entry with this label, or none.
const WindowEntry* find_window_entry(const AppContext& context, std::string_view label);

}  // namespace velkaro::ui::config
