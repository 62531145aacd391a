#include "ui/shell/gtk/lost_window_errors.hpp"

#include <gdk/gdkx.h>

#include <set>

#include "ui/app/app_log.hpp"

namespace velkaro::ui::shell::gtk {

namespace {

// The X windows of our toplevels, kept after they are gone: an error about
// one can arrive after GDK has forgotten it. X does not hand an id out again
// while the connection has fresh ones, so the set stays small and right.
std::set<XID>& own_windows() {
  static std::set<XID> windows;
  return windows;
}

int (*gdk_handler)(Display*, XErrorEvent*) = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  const bool lost = (error->error_code == BadWindow || error->error_code == BadDrawable) &&
                    own_windows().contains(error->resourceid);
  if (!lost) return gdk_handler ? gdk_handler(display, error) : 0;
  app::app_log()->warn("A window of the program was destroyed from outside (X error {} on {:#x})",
                       static_cast<int>(error->error_code), error->resourceid);
  return 0;
}

void on_realize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_X11_WINDOW(window)) own_windows().insert(gdk_x11_window_get_xid(window));
}

}  // namespace

void guard_lost_window_errors() {
  static bool installed = false;
  if (installed || !GDK_IS_X11_DISPLAY(gdk_display_get_default())) return;
  installed = true;
  gdk_handler = XSetErrorHandler(on_x_error);
}

void watch_for_lost_window(GtkWidget* window) {
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
}

}  // namespace velkaro::ui::shell::gtk
