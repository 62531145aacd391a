// Running applications of an X desktop, from the window manager's client
// list: each window's process (_NET_WM_PID) and that process's executable.

#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/platform/running_apps.hpp"
#include "core/platform/x11/connection_x11.hpp"

namespace velkaro::core::platform {
namespace {

std::vector<unsigned long> cardinal_property(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom prop = XInternAtom(d, name, False);
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (actual == type && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      out.assign(values, values + count);
    }
    XFree(data);
  }
  return out;
}

bool has_title(Display* d, Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  bool titled = false;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, AnyPropertyType, &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    titled = count > 0;
    XFree(data);
  }
  if (titled) return true;
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    titled = *name != '\0';
    XFree(name);
  }
  return titled;
}

std::optional<AppInfo> app_of_window(Display* d, Window w) {
  const auto pids = cardinal_property(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (pids.empty() || pids[0] == 0 || pids[0] > INT_MAX) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pids[0]) + "/exe";
  char path[4096];
  const ssize_t n = readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return std::nullopt;
  std::string exe(path, static_cast<std::size_t>(n));
  // A replaced executable reads as "<path> (deleted)".
  if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
  return app_of_executable(exe);
}

bool listed(Display* d, Window w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) return false;
  Window owner = None;
  if (XGetTransientForHint(d, w, &owner) && owner != None) return false;
  return has_title(d, w);
}

}  // namespace

std::vector<AppInfo> list_running_apps() {
  auto d = x11::open_display();
  if (!d) return {};
  Display* dpy = d->get();
  std::vector<AppInfo> apps;
  for (unsigned long w :
       cardinal_property(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST", XA_WINDOW)) {
    if (!listed(dpy, w)) continue;
    if (auto app = app_of_window(dpy, w)) apps.push_back(std::move(*app));
  }
  std::set<std::string> seen;
  apps = filter_running_apps(std::move(apps), seen);
  sort_running_apps(apps);
  return apps;
}

std::optional<AppInfo> foreground_app() {
  auto d = x11::open_display();
  if (!d) return std::nullopt;
  Display* dpy = d->get();
  const auto active =
      cardinal_property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  if (active.empty() || active[0] == None) return std::nullopt;
  return app_of_window(dpy, active[0]);
}

}  // namespace velkaro::core::platform
