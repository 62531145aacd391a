#pragma once

// GDK ends the process on any X error it did not expect. When another client
// destroys one of our windows (`xdotool windowclose`, a window manager gone
// wrong), GDK's next requests on that window fail before GDK has read that
// the window is gone; it would end the program, which must outlive its
// windows. Those errors, and only those, are kept from GDK here: GDK then
// reads the window's end and destroys it as if it had been closed. Every
// other error still goes to GDK's own handler. Main thread only.

#include "ui/shell/gtk/gtk_headers.hpp"

namespace velkaro::ui::shell::gtk {

// Puts the guard in front of GDK's handler, once, when GTK runs on X11.
void guard_lost_window_errors();

// Counts `window`'s X window as ours from the moment it exists: an error
// about it once it is gone is ignored.
void watch_for_lost_window(GtkWidget* window);

}  // namespace velkaro::ui::shell::gtk
