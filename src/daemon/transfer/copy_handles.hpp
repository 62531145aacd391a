#pragma once
// What a clipboard task lends the copies of files it puts on this machine's
// clipboard.

#include <memory>

#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/daemon_state.hpp"

namespace velkaro::daemon::transfer {

struct CopyHandles {
  SharedState state;
  EventSender events;
  std::shared_ptr<clipboard::ClipboardTaskState> clipboard;
  // Where the clipboard the fetched files go on is found; none for the
  // platform's own, opened when the files are there.
  clipboard::ClipboardSource system_clipboard = {};
};

}  // namespace velkaro::daemon::transfer
