// The diagnostics log, discovery, the file-manager extension, the
// applications that keep the pointer, and the two shortcuts.
#include <exception>
#include <utility>

#include "core/shortcuts/shortcut.hpp"
#include "daemon/control/arms.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::control {

namespace msg = ipc::messages;
namespace rec = ipc::records;

namespace {

// ["Word", "Paint"]: each name quoted, with quotes and backslashes escaped.
std::string quoted_list(const std::vector<rec::AppInfo>& apps) {
  std::string out = "[";
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char ch : apps[i].name) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace

Result<Shortcut> parse_shortcut_keys(const rec::ShortcutInfo& info) {
  auto bits = core::modifiers_from_names(info.modifiers, 0);
  if (!bits) return std::unexpected(std::move(bits.error()));
  return Shortcut{info.key, *bits};
}

Result<settings::Shortcuts> apply_shortcuts_request(Result<Shortcut> back,
                                                    const rec::ShortcutInfo& keep) {
  if (!back) return std::unexpected(std::move(back.error()));
  auto parsed_keep = parse_shortcut_keys(keep);
  if (!parsed_keep) return std::unexpected(std::move(parsed_keep.error()));
  if (auto checked = settings::check_shortcuts(*back, *parsed_keep); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return settings::Shortcuts{*back, *parsed_keep};
}

Reply get_logs_arm(HandlerContext& c, req::GetLogs) {
  auto guard = co_await c.state->read();
  co_return msg::response::Logs{{guard->log.begin(), guard->log.end()}};
}

Reply clear_logs_arm(HandlerContext& c, req::ClearLogs) {
  {
    auto guard = co_await c.state->write();
    guard->log.clear();
  }
  co_return ok_reply("Logs cleared");
}

Reply get_finder_extension_arm(HandlerContext&, req::GetFinderExtension) {
  co_return msg::response::FinderExtension{rec::FinderExtension{false, false, std::nullopt}};
}

Reply start_discovery_arm(HandlerContext&, req::StartDiscovery) {
  daemon_log().info("UI requested mDNS discovery");
  co_return ok_reply("Discovery active");
}

Reply stop_discovery_arm(HandlerContext&, req::StopDiscovery) {
  daemon_log().info("UI requested stop discovery");
  co_return ok_reply("Discovery stopped");
}

Reply set_pointer_apps_arm(HandlerContext& c, req::SetPointerApps r) {
  auto guard = co_await c.state->write();
  settings::set_pointer_apps_setting(guard->settings, r.apps);
  daemon_log().info("Applications that keep the pointer: {}", quoted_list(r.apps));
  co_await refresh_status(*guard, c.snapshot);
  co_return ok_reply(std::nullopt);
}

Reply set_shortcuts_arm(HandlerContext& c, req::SetShortcuts r) {
  auto shortcuts = apply_shortcuts_request(parse_shortcut_keys(r.back), r.keep);
  if (!shortcuts) co_return error_reply(shortcuts.error().text());
  auto guard = co_await c.state->write();
  settings::set_shortcuts_setting(guard->settings, *shortcuts);
  guard->shortcuts.send(*shortcuts);
  daemon_log().info("Shortcuts: {} brings the input back, {} keeps it",
                    core::shortcut_label(shortcuts->back), core::shortcut_label(shortcuts->keep));
  co_await refresh_status(*guard, c.snapshot);
  co_return ok_reply(std::nullopt);
}

Reply get_running_apps_arm(HandlerContext& c, req::GetRunningApps) {
  std::vector<core::platform::AppInfo> found;
  std::string failure;
  try {
    auto job = c.list_apps;
    found = co_await runtime::run_blocking(std::move(job));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the job ended abnormally";
  }
  if (!failure.empty()) co_return error_reply("Could not list the applications: " + failure);
  msg::response::Apps reply;
  reply.apps.reserve(found.size());
  for (auto& app : found)
    reply.apps.push_back(rec::AppInfo{std::move(app.id), std::move(app.name)});
  co_return reply;
}

}  // namespace velkaro::daemon::control
