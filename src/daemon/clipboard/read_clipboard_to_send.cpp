#include "daemon/clipboard/read_clipboard_to_send.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "daemon/clipboard/read_local_clipboard.hpp"
#include "daemon/clipboard_log.hpp"
#include "daemon/files/capitalize_first.hpp"
#include "daemon/log_ring.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::clipboard {

namespace {

// The read as the blocking job saw it: either the job could not read at all,
// or the reader's own answer.
struct ReadJob {
  std::optional<Error> failed;
  Result<std::optional<ClipboardToSend>> read = std::nullopt;
};

}  // namespace

asio::awaitable<ClipboardReadOutcome> read_clipboard_to_send(
    std::shared_ptr<ClipboardTaskState> read, ClipboardSource clipboard, SharedState state,
    EventSender events) {
  ClipboardReadSettings settings;
  {
    auto guard = co_await state->read();
    settings = clipboard_read_settings(guard->settings);
  }
  // Named first: g++ 12 may destroy a temporary inside a co_await expression
  // twice.
  auto work = [read, clipboard, settings]() -> ReadJob {
    auto system = clipboard();
    if (!system) return ReadJob{std::move(system.error()), std::nullopt};
    std::lock_guard lock(read->mu);
    return ReadJob{std::nullopt, read_local_clipboard(**system, read->read, settings)};
  };
  ReadJob job;
  try {
    job = co_await runtime::run_blocking(std::move(work));
  } catch (const std::exception& e) {
    job.failed = Error(e.what());
  }
  if (job.failed) {
    clipboard_log().warn("Reading the clipboard failed: {}", job.failed->chain_text());
    co_return NothingToSend{};
  }
  if (!job.read) {
    Error reason = std::move(job.read.error());
    co_await push_daemon_log(state, events, "warn", "Clipboard",
                             "Not shared: " + reason.chain_text());
    co_return RefusedToSend{std::move(reason)};
  }
  if (!*job.read) co_return NothingToSend{};
  auto& content = **job.read;
  co_await push_daemon_log(state, events, "info", "Clipboard",
                           "Copied on this machine: " + content.summary);
  co_return ContentToSend{std::move(content.bytes)};
}

core::protocol::NoticeMessage copy_stayed_notice(std::string_view machine_name,
                                                 const Error& reason) {
  core::protocol::NoticeMessage notice;
  notice.title = fmt::format("Copy stayed on {}", machine_name);
  const bool files_off = reason.text() == kFilesTurnedOff && reason.causes().empty();
  notice.body = files_off ? fmt::format("Files are turned off on {}", machine_name)
                          : files::capitalize_first(reason.chain_text());
  return notice;
}

}  // namespace velkaro::daemon::clipboard
