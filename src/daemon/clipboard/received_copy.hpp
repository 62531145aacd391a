#pragma once
// What both clipboard tasks do with a copy that another machine made: stop
// the receive of the previous copy, then put the new one on the clipboard
// at once or, when its files stay on the machine that offers them, fetch
// them through a data connector.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <asio/awaitable.hpp>

#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "daemon/transfer/fetch_copy.hpp"

namespace velkaro::daemon::clipboard {

// The offer id of an encoded ClipboardContent; none when it has none or the
// bytes do not decode.
std::optional<std::uint64_t> content_offer_id(std::span<const std::uint8_t> content);

// How a task reaches the files of offer `offer`; none when it cannot (the
// task has said why).
using ConnectorForOffer = std::function<std::optional<transfer::DataConnector>(std::uint64_t)>;

// Cancels `receive` if it still runs, then applies `content` or fetches it;
// a receive the fetch starts is left in `receive`. Either way the copy goes
// on the clipboard that `clipboard` opens, with the task's read state `task`
// held.
asio::awaitable<void> put_received_copy(std::vector<std::uint8_t> content,
                                        const ConnectorForOffer& connector_for,
                                        const transfer::CopyHandles& handles,
                                        const std::shared_ptr<ClipboardTaskState>& task,
                                        const ClipboardSource& clipboard,
                                        transfer::CopyReceive& receive);

}  // namespace velkaro::daemon::clipboard
