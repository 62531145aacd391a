#pragma once
// Putting a received copy that carries all its bytes (text, HTML, an image,
// small files) on this machine's clipboard, and telling the user when that
// cannot be done.

#include <cstdint>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/transfer/fetch_copy.hpp"

namespace velkaro::daemon::clipboard {

inline constexpr const char* kUnpastableTitle = "Copy can't be pasted here";

// Applies `content` (an encoded ClipboardContent) on the blocking pool with
// the task's read state `task` held and the receive limits of this moment. The
// outcome goes to the log ring ("Pasteable here: …", "Could not set the
// clipboard: …"); a failure also to the desktop program as a notice.
asio::awaitable<void> report_unpastable_copy(std::vector<std::uint8_t> content,
                                             transfer::CopyHandles handles,
                                             std::shared_ptr<ClipboardTaskState> task,
                                             ClipboardSource clipboard);

}  // namespace velkaro::daemon::clipboard
