#include "ui/login_start/desktop_entry.hpp"

namespace velkaro::ui::login_start {

std::string exec_argument(std::string_view path) {
  // First the quoting of the Exec key's arguments ...
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    } else if (c == '%') {
      quoted += '%';  // a lone % would start a field code
    }
    quoted += c;
  }
  quoted += '"';
  // ... then the escapes of every string value, which a reader undoes first.
  std::string out;
  out.reserve(quoted.size());
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string autostart_desktop_entry(std::string_view exe) {
  std::string out =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velkaro\n"
      "Comment=Start Velkaro in the tray\n"
      "Exec=";
  out += exec_argument(exe);
  out +=
      " --background\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return out;
}

}  // namespace velkaro::ui::login_start
