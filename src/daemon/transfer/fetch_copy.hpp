#pragma once
// Putting a received copy of files on this machine's clipboard: the copy
// whose bytes stay on the machine that offers it, fetched through the
// connector its clipboard task chose.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/transfer/copy_handles.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::transfer {

// The whole-copy receive a fetch fell back to, while it runs.
using CopyReceive = std::optional<runtime::TaskHandle>;

// Checks the copy against this machine's limits, then offers it on the
// clipboard or starts receiving it whole. `content` is the encoded
// ClipboardContent, which carries an offer id. The result is the receive it
// started, if any; the clipboard task keeps it to cancel it when the next
// copy arrives.
asio::awaitable<CopyReceive> fetch_copy_before_paste(std::vector<std::uint8_t> content,
                                                     DataConnector connector, CopyHandles handles);

// Takes the receive out of `receive` (leaving it empty); one that has not
// finished is stopped, and the desktop program learns with one empty
// copyProgress that no copy is arriving any more. A finished one, or none,
// sends nothing.
void cancel_copy_receive(CopyReceive& receive, const EventSender& events);

}  // namespace velkaro::daemon::transfer
