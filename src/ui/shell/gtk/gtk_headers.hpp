#pragma once

// GTK 3 and WebKitGTK 4.1, included as system headers so that their own
// warnings stay out of the build.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
