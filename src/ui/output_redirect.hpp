#pragma once

// Where the desktop program's output goes when it has no console.

#include <filesystem>

namespace velkaro::ui {

// Opens the null device on each of the descriptors 0, 1 and 2 that is
// closed, so that no file opened later takes one of them; then, when
// standard output was closed or the null device, makes "app.log" in
// `folder` (created, emptied, owner-only) standard output and standard
// error. A log that a running program writes (a second launch's case) is
// left alone. A failure leaves the output where it was. Returns whether the
// output now goes to the log.
bool redirect_output_without_console(const std::filesystem::path& folder);

}  // namespace velkaro::ui
