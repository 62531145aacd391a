#include "daemon/clipboard/report_unpastable_copy.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/clipboard_log.hpp"
#include "daemon/files/capitalize_first.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/virtual_files/virtual_offers.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::clipboard {

namespace {

namespace ev = ipc::messages::event;

}  // namespace

asio::awaitable<void> report_unpastable_copy(std::vector<std::uint8_t> content,
                                             transfer::CopyHandles handles,
                                             std::shared_ptr<ClipboardTaskState> task,
                                             ClipboardSource clipboard) {
  ClipboardReadSettings settings;
  {
    auto guard = co_await handles.state->read();
    settings = clipboard_read_settings(guard->settings);
  }
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(content));
  std::optional<Result<std::string>> applied;
  std::optional<Error> failed;
  // The job's own failure (no clipboard to write to) is the outer error.
  // Named first: g++ 12 may destroy a temporary inside a co_await expression
  // twice.
  auto work = [task_state = std::move(task), clipboard, bytes,
               settings]() -> Result<Result<std::string>> {
    auto system = clipboard();
    if (!system) return fail(std::move(system.error()));
    std::lock_guard lock(task_state->mu);
    // An image goes on the clipboard also as a file where virtual files are
    // offered.
    return apply_remote_content(**system, task_state->read, *bytes, settings,
                                virtual_files::offer_virtual_image);
  };
  try {
    auto job = co_await runtime::run_blocking(std::move(work));
    if (job) {
      applied = std::move(*job);
    } else {
      failed = std::move(job.error());
    }
  } catch (const std::exception& e) {
    failed = Error(e.what());
  }
  if (failed) {
    clipboard_log().warn("Writing the clipboard failed: {}", failed->chain_text());
    co_return;
  }
  if (*applied) {
    co_await push_daemon_log(handles.state, handles.events, "info", "Clipboard",
                             "Pasteable here: " + **applied);
    co_return;
  }
  const std::string reason = applied->error().chain_text();
  co_await push_daemon_log(handles.state, handles.events, "warn", "Clipboard",
                           "Could not set the clipboard: " + reason);
  handles.events.send(
      ipc::messages::IpcEvent{ev::Notice{kUnpastableTitle, files::capitalize_first(reason)}});
}

}  // namespace velkaro::daemon::clipboard
