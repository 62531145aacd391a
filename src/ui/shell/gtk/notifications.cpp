#include "ui/shell/gtk/notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>
#include <utility>

namespace velkaro::ui::shell::gtk {

namespace {

// libnotify keeps one connection to the server for the process and is not
// made to be used from two threads at once.
std::mutex notify_lock;

std::string escaped(std::string_view text) {
  gchar* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(markup);
  g_free(markup);
  return out;
}

}  // namespace

Result<void> show_desktop_notification(std::string_view title, std::string_view body) {
  std::scoped_lock lock(notify_lock);
  if (!notify_is_initted() && !notify_init("Velkaro")) {
    return fail("The notification library could not start");
  }
  NotifyNotification* note =
      notify_notification_new(escaped(title).c_str(), escaped(body).c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (!shown) {
    std::string text = error ? error->message : "the notification server did not take it";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  return {};
}

}  // namespace velkaro::ui::shell::gtk
