#pragma once
// Putting a received copy of files on this machine's clipboard: the copy
// whose bytes stay on the machine that offers it, fetched through the
// connector its clipboard task chose.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon::transfer {

// What a clipboard task lends the copies it puts on the clipboard.
struct CopyHandles {
  SharedState state;
  EventSender events;
  std::shared_ptr<clipboard::ClipboardTaskState> clipboard;
};

// The whole-copy receive a fetch fell back to, while it runs.
using CopyReceive = std::optional<runtime::TaskHandle>;

// Checks the copy against this machine's limits, then offers it on the
// clipboard or starts receiving it whole. `content` is the encoded
// ClipboardContent, which carries an offer id. The result is the receive it
// started, if any; the clipboard task keeps it to cancel it when the next
// copy arrives.
asio::awaitable<CopyReceive> fetch_copy_before_paste(std::vector<std::uint8_t> content,
                                                     DataConnector connector, CopyHandles handles);

// Stops a receive that has not finished and tells the desktop program that
// no copy is arriving any more. A finished one, or none, is left alone.
void cancel_copy_receive(const CopyReceive& receive, const EventSender& events);

}  // namespace velkaro::daemon::transfer
