#pragma once

// The desktop program's output: where it goes when it has no console, and
// its error lines.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace velkaro::ui {

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes one of them; then, when
// standard output was closed or the null device, makes "app.log" in
// `folder` (created, emptied, owner-only) standard output and standard
// error. A log that a running program writes (a second launch's case) is
// left alone. A failure leaves the output where it was. Returns whether the
// output now goes to the log.
bool redirect_output_without_console(const std::filesystem::path& folder);

// One line on standard error.
inline void print_error(std::string_view text) {
  std::fprintf(stderr, "%s\n", std::string(text).c_str());
}

}  // namespace velkaro::ui
