#include "daemon/service/client_clipboard_task.hpp"

#include "runtime/logging.hpp"

namespace velkaro::daemon::service {

asio::awaitable<void> client_clipboard_task(ClientClipboardStart start) {
  static auto log = runtime::make_module_logger("velkaro_daemon::service");
  while (auto item = co_await start.inbox.receive()) {
    if (!item->input_left)
      log->debug("Clipboard content of {} bytes from the server is not applied yet",
                 item->content.size());
  }
}

}  // namespace velkaro::daemon::service
