#pragma once

// What the tests read of the X screen: windows by name, their geometry and
// size hints, their pixels (ImageMagick's import), a pointer click (xdotool)
// and the close button's request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::tests {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The mapped windows whose name is exactly `name`.
std::vector<unsigned long> windows_named(const std::string& name);

struct WindowFacts {
  int width = 0;
  int height = 0;
  int min_width = 0;  // from WM_NORMAL_HINTS, 0 when not given
  int min_height = 0;
};
std::optional<WindowFacts> window_facts(unsigned long window);

// The window's content as the screen shows it; none when import failed.
std::optional<Picture> capture(unsigned long window);

// Clicks the first button at a point of the window.
bool click(unsigned long window, int x, int y);

// Every mapped window of the screen (a popped-up menu is one of them).
std::vector<unsigned long> visible_windows();

// Types keys, as xdotool names them ("Down Return"), to the focused window.
bool press_keys(const std::string& keys);

// Asks the window to close, as its close button does (WM_DELETE_WINDOW).
bool request_close(unsigned long window);

}  // namespace velkaro::tests
