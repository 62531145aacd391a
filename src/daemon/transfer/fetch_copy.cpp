#include "daemon/transfer/fetch_copy.hpp"

#include <utility>

#include <asio/this_coro.hpp>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard_log.hpp"
#include "daemon/files/capitalize_first.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/transfer/copy_limits.hpp"
#include "daemon/transfer/receive_copy_files.hpp"
#include "daemon/transfer/virtual_copy.hpp"

namespace velkaro::daemon::transfer {
namespace {

// What the settings of this moment let a copy of files bring.
struct CopyAllowance {
  std::uint64_t copy_limit = 0;  // bytes
  bool share_files = true;
};

asio::awaitable<CopyAllowance> read_limits(const SharedState& state) {
  auto guard = co_await state->read();
  co_return CopyAllowance{copy_limit_bytes(guard->settings), guard->settings.share_files};
}

}  // namespace

asio::awaitable<CopyReceive> fetch_copy_before_paste(std::vector<std::uint8_t> content,
                                                     DataConnector connector, CopyHandles handles) {
  const auto limits = co_await read_limits(handles.state);
  if (auto allowed = check_copy_allowed(content, limits.copy_limit, limits.share_files); !allowed) {
    const auto reason = allowed.error().text();
    co_await push_daemon_log(handles.state, handles.events, "warn", "Clipboard",
                             "Not received: " + reason);
    handles.events.send(
        ipc::messages::event::Notice{"Copy didn't arrive", files::capitalize_first(reason)});
    co_return std::nullopt;
  }

  Error reason;
  if (auto decoded = core::protocol::decode_clipboard_content(content); !decoded) {
    reason = decoded.error().to_error();
  } else if (auto offered = co_await offer_virtual_copy(content, connector, handles); !offered) {
    reason = std::move(offered.error());
  } else {
    co_await push_daemon_log(handles.state, handles.events, "info", "Clipboard",
                             "Pasteable here: " + *offered + ", read while pasting");
    co_return std::nullopt;
  }
  clipboard_log().debug("Fetching the copy before it is pasted: {}", reason.chain_text());
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(std::move(content));
  auto executor = co_await asio::this_coro::executor;
  co_return runtime::spawn_task(
      executor, receive_copy_files(std::move(copy), std::move(connector), std::move(handles)),
      "copy receive");
}

void cancel_copy_receive(CopyReceive& receive, const EventSender& events) {
  auto taken = std::exchange(receive, std::nullopt);
  if (!taken || taken->is_finished()) return;
  taken->abort();
  auto sender = events;
  sender.send(ipc::messages::event::CopyProgress{"", 0, 0});
}

}  // namespace velkaro::daemon::transfer
