#pragma once

// The text/uri-list of X11 file managers: one URI a line, each line ended by
// CR LF, "#" lines are comments. Local files are file URIs with an empty
// host (or "localhost") and the path's bytes percent-encoded.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::core::platform::x11 {

// "file:///..." for each absolute path, every byte other than letters,
// digits, "-", ".", "_", "~" and "/" percent-encoded, each line ended by CR LF.
std::string build_uri_list(std::span<const std::filesystem::path> paths);

// The local paths of the list, in order. Lines with another scheme or
// another host are left out. Nothing when a file URI is malformed: a bad
// percent escape, an encoded NUL, or a path that is not absolute.
std::optional<std::vector<std::filesystem::path>> read_uri_list(std::string_view text);

}  // namespace velkaro::core::platform::x11
