#pragma once
// What a clipboard task lends the copies of files it puts on this machine's
// clipboard.

#include <memory>

#include "core/platform/clipboard.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::transfer {

struct CopyHandles {
  SharedState state;
  EventSender events;
  std::shared_ptr<clipboard::ClipboardTaskState> clipboard;
  // The clipboard the fetched files go on; none for the platform's own,
  // opened when the files are there.
  std::shared_ptr<core::platform::SystemClipboard> system_clipboard = nullptr;
};

}  // namespace velkaro::daemon::transfer
