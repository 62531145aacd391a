#pragma once
// The autostart file of the Linux desktops: a Desktop Entry whose Exec line
// starts the program at `exe` with "--background".

#include <string>
#include <string_view>

namespace velkaro::ui::login_start {

inline constexpr std::string_view kDesktopEntryFileName = "velkaro.desktop";

// `path` as one argument of an Exec line: in double quotes, with `"`, `` ` ``,
// `$` and `\` escaped by a backslash and `%` doubled, then with the string
// escapes of the file itself (backslash, line feed, tab, carriage return).
std::string exec_argument(std::string_view path);

// The whole file for the program at `exe`.
std::string autostart_desktop_entry(std::string_view exe);

}  // namespace velkaro::ui::login_start
