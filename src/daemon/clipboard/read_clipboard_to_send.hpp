#pragma once
// Reading this machine's clipboard when the input leaves it: what there is
// to hand to the server, and the notice for a copy that stays here.

#include <cstdint>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/protocol/peer_records.hpp"
#include "daemon/clipboard/clipboard_read_state.hpp"
#include "daemon/clipboard/clipboard_source.hpp"
#include "daemon/daemon_state.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::clipboard {

// Unchanged since the last read, empty, put there by this machine, or not
// readable at all.
struct NothingToSend {};
// The copy stays on this machine; the reason is meant for its user.
struct RefusedToSend {
  Error reason;
};
struct ContentToSend {
  std::vector<std::uint8_t> bytes;  // an encoded ClipboardContent
};
using ClipboardReadOutcome = std::variant<NothingToSend, RefusedToSend, ContentToSend>;

// Reads the clipboard on the blocking pool with the task's read state held
// and the sharing settings of this moment, and puts what it found in the
// log ring ("Copied on this machine: …", "Not shared: …").
asio::awaitable<ClipboardReadOutcome> read_clipboard_to_send(
    std::shared_ptr<ClipboardTaskState> read, ClipboardSource clipboard, SharedState state,
    EventSender events);

// "Copy stayed on <machine>", with the reason, capitalised, as its body;
// files turned off are said with the machine's name.
core::protocol::NoticeMessage copy_stayed_notice(std::string_view machine_name,
                                                 const Error& reason);

}  // namespace velkaro::daemon::clipboard
