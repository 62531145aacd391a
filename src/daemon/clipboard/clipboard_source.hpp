#pragma once
// Where a clipboard task finds the system clipboard. The platform's is
// opened at the first call that needs it (on X11 that opens a display
// connection of its own) and kept for the calls after it; a failed open is
// tried again next time.

#include <functional>
#include <memory>

#include "core/platform/clipboard.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::clipboard {

// Blocks: called on the blocking pool only.
using ClipboardSource = std::function<Result<std::shared_ptr<core::platform::SystemClipboard>>()>;

// The platform's clipboard; copies of the source share what it opened.
ClipboardSource platform_clipboard_source();

}  // namespace velkaro::daemon::clipboard
