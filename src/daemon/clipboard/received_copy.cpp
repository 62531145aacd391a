#include "daemon/clipboard/received_copy.hpp"

#include <utility>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/report_unpastable_copy.hpp"

namespace velkaro::daemon::clipboard {

std::optional<std::uint64_t> content_offer_id(std::span<const std::uint8_t> content) {
  auto decoded = core::protocol::decode_clipboard_content(content);
  if (!decoded) return std::nullopt;
  return decoded->offer;
}

asio::awaitable<void> put_received_copy(std::vector<std::uint8_t> content,
                                        const ConnectorForOffer& connector_for,
                                        const transfer::CopyHandles& handles,
                                        const std::shared_ptr<ClipboardTaskState>& task,
                                        const ClipboardSource& clipboard,
                                        transfer::CopyReceive& receive) {
  transfer::cancel_copy_receive(receive, handles.events);
  receive.reset();
  const auto offer = content_offer_id(content);
  if (!offer) {
    co_await report_unpastable_copy(std::move(content), handles, task, clipboard);
    co_return;
  }
  auto connector = connector_for(*offer);
  if (!connector) co_return;
  receive = co_await transfer::fetch_copy_before_paste(std::move(content), std::move(*connector),
                                                       handles);
}

}  // namespace velkaro::daemon::clipboard
