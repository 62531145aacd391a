#pragma once

// The atoms of the CLIPBOARD selection and its targets, interned once per
// display connection.

#include <X11/Xlib.h>

namespace velkaro::core::platform::x11 {

struct ClipboardAtoms {
  Atom clipboard = 0;
  Atom targets = 0;
  Atom timestamp = 0;
  Atom multiple = 0;
  Atom incr = 0;
  Atom atom = 0;
  Atom integer = 0;
  Atom utf8_string = 0;
  Atom string = 0;  // Latin-1
  Atom text_plain_utf8 = 0;
  Atom text_html = 0;
  Atom image_png = 0;
  Atom uri_list = 0;
  Atom gnome_copied_files = 0;

  static ClipboardAtoms intern(Display* d) {
    const char* names[] = {"CLIPBOARD",     "TARGETS",
                           "TIMESTAMP",     "MULTIPLE",
                           "INCR",          "ATOM",
                           "INTEGER",       "UTF8_STRING",
                           "STRING",        "text/plain;charset=utf-8",
                           "text/html",     "image/png",
                           "text/uri-list", "x-special/gnome-copied-files"};
    Atom a[14] = {};
    XInternAtoms(d, const_cast<char**>(names), 14, False, a);
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]};
  }
};

}  // namespace velkaro::core::platform::x11
