#include "daemon/transfer/fetch_copy.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::transfer {

// Copies of files are not fetched by this build yet: the copy is only noted.
asio::awaitable<CopyReceive> fetch_copy_before_paste(std::vector<std::uint8_t> content,
                                                     DataConnector /*connector*/,
                                                     CopyHandles /*handles*/) {
  runtime::make_module_logger("velkaro_daemon::clipboard")
      ->debug("A copy of files ({} bytes) is not fetched by this build", content.size());
  co_return std::nullopt;
}

void cancel_copy_receive(const CopyReceive& receive, const EventSender& /*events*/) {
  if (receive && !receive->is_finished()) receive->abort();
}

}  // namespace velkaro::daemon::transfer
