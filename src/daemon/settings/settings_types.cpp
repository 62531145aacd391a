#include "daemon/settings/settings_types.hpp"

namespace velkaro::daemon::settings {

std::optional<Role> resumable_role(const DaemonSettings& settings) {
  if (!is_idle_role(settings.role)) return settings.role;
  if (!is_idle_role(settings.last_role)) return settings.last_role;
  return std::nullopt;
}

Result<void> check_shortcuts(const Shortcut& back, const Shortcut& keep) {
  for (const Shortcut& s : {back, keep}) {
    if (auto c = core::shortcut_key_class(s); c != core::ShortcutKeyClass::kAllowed) {
      return fail(core::shortcut_error_display(c));
    }
  }
  if (back == keep) {
    return fail("Bringing keyboard and mouse back and keeping them need different shortcuts.");
  }
  return {};
}

}  // namespace velkaro::daemon::settings
