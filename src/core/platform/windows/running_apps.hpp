#pragma once

// Which top-level windows count as running applications, how an application
// is named from its executable, and the order the list is shown in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::core::platform::windows {

// An application: id is the executable's file name in lower case, name its
// file description (or the file name without its extension).
struct RunningApp {
  std::string id;
  std::string name;

  friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

inline constexpr std::uint32_t kWsExToolWindow = 0x00000080;

// What the system says about one top-level window.
struct WindowFacts {
  std::optional<bool> cloaked;  // none: the question failed
  bool visible = false;
  bool has_owner = false;
  std::uint32_t ex_style = 0;
  std::int32_t title_length = 0;
};

// A visible, uncloaked, unowned window that is no tool window and has a
// title.
bool is_listed_window(const WindowFacts& window);

// The application of an executable, from its full image path (either slash
// separates folders) and its version resource's file description (as the
// resource holds it, possibly with trailing NULs and blanks). None when the
// path has no file name.
std::optional<RunningApp> app_from_image(std::string_view image_path,
                                         std::optional<std::string_view> description);

// The description as shown: trailing NULs stripped and white space trimmed;
// none when nothing is left.
std::optional<std::string> clean_description(std::string_view description);

// Without the program's own applications (ids starting with "velkaro" or
// "app.velkaro") and without repeated ids; the first of each id stays.
std::vector<RunningApp> filter_running_apps(const std::vector<RunningApp>& apps);

// Sorted by lower-cased name, byte-wise on the UTF-8 text; equal names keep
// their order.
void sort_running_apps(std::vector<RunningApp>& apps);

// Lower case of UTF-8 text, for the scripts with case (Latin, Greek,
// Cyrillic, Armenian, Georgian and the fullwidth forms). Invalid bytes are
// kept as they are.
std::string lower_case(std::string_view utf8);

}  // namespace velkaro::core::platform::windows
