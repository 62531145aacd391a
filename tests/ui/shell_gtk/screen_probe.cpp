#include "screen_probe.hpp"

#include <cstdio>
#include <memory>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velkaro::tests {

namespace {

std::string output_of(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

}  // namespace

std::vector<unsigned long> windows_named(const std::string& name) {
  std::vector<unsigned long> found;
  std::istringstream lines(output_of("xdotool search --onlyvisible --name '^" + name + "$'"));
  unsigned long id = 0;
  while (lines >> id) found.push_back(id);
  return found;
}

std::optional<WindowFacts> window_facts(unsigned long window) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display.get(), window, &attributes)) return std::nullopt;
  WindowFacts facts{attributes.width, attributes.height, 0, 0};
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display.get(), window, &hints, &supplied) && (hints.flags & PMinSize)) {
    facts.min_width = hints.min_width;
    facts.min_height = hints.min_height;
  }
  return facts;
}

std::optional<Picture> capture(unsigned long window) {
  const auto ppm = output_of("import -window " + std::to_string(window) + " -depth 8 ppm:-");
  std::istringstream in(ppm);
  std::string magic;
  Picture picture;
  int max = 0;
  if (!(in >> magic >> picture.width >> picture.height >> max) || magic != "P6" || max != 255)
    return std::nullopt;
  in.get();
  const auto count =
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  const auto start = static_cast<std::size_t>(in.tellg());
  if (ppm.size() < start + count * 3) return std::nullopt;
  picture.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(ppm.data() + start + i * 3);
    picture.pixels[i] = {p[0], p[1], p[2]};
  }
  return picture;
}

bool click(unsigned long window, int x, int y) {
  const auto id = std::to_string(window);
  return std::system(("xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                      std::to_string(y) + " click 1")
                         .c_str()) == 0;
}

std::vector<unsigned long> visible_windows() {
  std::vector<unsigned long> found;
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children,
                  &count))
    return found;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display.get(), children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

bool press_keys(const std::string& keys) {
  return std::system(("xdotool key " + keys).c_str()) == 0;
}

bool request_close(unsigned long window) {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
  return true;
}

}  // namespace velkaro::tests
