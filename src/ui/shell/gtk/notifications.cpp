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

// Escaped for the server's markup; bytes that are not UTF-8 become U+FFFD,
// since the bus carries only valid text.
std::string escaped(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* markup = g_markup_escape_text(valid, -1);
  std::string out(markup);
  g_free(markup);
  g_free(valid);
  return out;
}

// The server's answers about a notification (closed, clicked) come as bus
// signals to the context that was the calling thread's default when
// libnotify made its connection. The event pump's thread has none of its
// own, so that is the global default context, which the main loop runs; it
// must not push that context itself, since the main loop holds it.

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
