#include "ui/config/app_context.hpp"

#include <algorithm>
#include <utility>

#include "ui/config/large_stack_thread.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/web_address.hpp"

#ifndef VELKARO_VERSION
#error "the build sets VELKARO_VERSION to the project's version"
#endif

namespace velkaro::ui::config {

namespace json = ipc::json;

namespace {

constexpr std::size_t kStartUpStack = 8u << 20;

constexpr std::string_view kIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
// The daemon, installed beside the desktop program under the name velkarod.
constexpr std::string_view kExternalPrograms[] = {"binaries/velkarod"};

constexpr WindowEntry kWindows[] = {{
    .label = kMainWindowLabel,
    .create_at_start = false,
    .content = "index.html",
    .title = "Velkaro",
    .inner_size = {1200, 800},
    .min_inner_size = LogicalSize{900, 600},
    .max_inner_size = std::nullopt,
    .center = false,
    .visible = false,
}};

json::Value member_object(std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Value::Object object;
  for (const auto& [key, value] : members) object.push_back({key, value});
  return json::Value::object(std::move(object));
}

json::Value plugin_settings() {
  return member_object(
      {{"updater",
        member_object({
            {"pubkey", json::Value::string(std::string(updates::updater_pubkey()))},
            {"requireSignedVersion", json::Value::boolean(true)},
            {"windows", member_object({{"installMode", json::Value::string("passive")}})},
        })}});
}

Result<AppContext> build_app_context(const PageFileTable& page_files) {
  // Both constant texts are read as the shell would read them; a build in
  // which either does not read must not start.
  auto dev_address = updates::parse_web_address(kDevServerAddress);
  if (!dev_address) {
    return fail(std::move(dev_address.error()).context("The development address does not read"));
  }
  const std::string_view version_text = VELKARO_VERSION;
  auto version = updates::parse_semver(version_text);
  if (!version) return fail("The version " + std::string(version_text) + " does not read");

  AppContext context;
  context.identity = {"Velkaro", "Velkaro", "app.velkaro.kvm"};
  context.package = {
      .name = "Velkaro",
      .package_name = "velkaro-ui",
      .description =
          "The Velkaro application: window, tray, daemon process, login item and updates",
      .authors = {},
      .version_text = std::string(version_text),
      .version = std::move(*version),
  };
  context.windows = kWindows;
  context.build.frontend_dist = "../dist";
#ifdef VELKARO_UI_DEV_SERVER
  context.build.dev_url = kDevServerAddress;
#endif
  context.bundle = {kIcons, kExternalPrograms};
  context.security = {};
  context.plugins = plugin_settings();
  context.page_files = &page_files;
  context.permissions = &permission_table();
  return context;
}

bool has_prefix_then_path(std::string_view address, std::string_view origin) {
  if (!address.starts_with(origin)) return false;
  const auto rest = address.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}

}  // namespace

Result<AppContext> make_app_context(const PageFileTable& page_files) {
  Result<AppContext> made = fail("The application context was not made");
  auto ran = run_with_stack(kStartUpStack, [&] { made = build_app_context(page_files); });
  if (!ran) return fail(std::move(ran.error()).context("Could not make the application context"));
  return made;
}

bool is_own_page(const AppContext& context, std::string_view address) {
  if (address.starts_with(kOwnPagePrefix)) return true;
  return context.build.dev_url && has_prefix_then_path(address, *context.build.dev_url);
}

bool is_external_program(const AppContext& context, std::string_view name) {
  if (name.empty()) return false;
  return std::any_of(context.bundle.external_bin.begin(), context.bundle.external_bin.end(),
                     [&](std::string_view path) {
                       const auto slash = path.rfind('/');
                       return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == name;
                     });
}

const WindowEntry* find_window_entry(const AppContext& context, std::string_view label) {
  for (const auto& entry : context.windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

}  // namespace velkaro::ui::config
