#pragma once
// What a clipboard task lends the copies of files it puts on this machine's
// clipboard.

#include <memory>
#include <mutex>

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

// Opens the clipboard the copies of `handles` go on: theirs, or the
// platform's, which stays open for good once opened (on X11 files stay on
// the clipboard only while it is). Blocks: on the blocking pool only.
Result<std::shared_ptr<core::platform::SystemClipboard>> open_copy_clipboard(
    const CopyHandles& handles);

// Runs `apply` with the read state of the handles' clipboard task, holding
// its lock, or with a scratch state where they have no task.
template <class Apply>
auto with_read_state(const CopyHandles& handles, Apply&& apply) {
  if (!handles.clipboard) {
    clipboard::ClipboardReadState scratch;
    return apply(scratch);
  }
  std::lock_guard lock(handles.clipboard->mu);
  return apply(handles.clipboard->read);
}

}  // namespace velkaro::daemon::transfer
