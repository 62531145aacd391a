#pragma once
// The clipboard task's end of the copies of files it starts receiving or
// pulling: they go on this machine's clipboard, recorded in the task's read
// state so that its next read does not send them back.

#include <memory>

#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/transfer/copy_handles.hpp"

namespace velkaro::daemon::clipboard {

// A destination over `task`'s read state, held under its lock while a copy
// goes on the clipboard (none: a scratch state), and the clipboard `source`
// opens (none: the platform's, which stays open for good once opened, since
// on X11 files stay on the clipboard only while it is).
std::shared_ptr<transfer::CopyDestination> clipboard_copy_destination(
    std::shared_ptr<ClipboardTaskState> task, ClipboardSource source = {});

}  // namespace velkaro::daemon::clipboard
