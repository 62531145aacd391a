#include "daemon/transfer/virtual_copy.hpp"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "daemon/virtual_files/virtual_offers.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {
namespace {

// The platform's clipboard for handles that name none, opened once.
const clipboard::ClipboardSource& platform_clipboard() {
  static const auto* source =
      new clipboard::ClipboardSource(clipboard::platform_clipboard_source());
  return *source;
}

}  // namespace

asio::awaitable<Result<std::string>> offer_virtual_copy(std::span<const std::uint8_t> content,
                                                        const DataConnector& connector,
                                                        const CopyHandles& handles) {
  if (!virtual_files::kHasVirtualFiles) co_return fail(clipboard::kNoVirtualFiles);
  auto decoded = core::protocol::decode_clipboard_content(content);
  if (!decoded) co_return fail(decoded.error().to_error().context("undecodable clipboard"));
  auto executor = co_await asio::this_coro::executor;
  auto requester = start_pull(executor, *decoded, connector, handles.events, handles.state);
  if (!requester) co_return fail(std::move(requester.error()));

  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(content.begin(), content.end());
  // The requester lives in the job: a job that fails, or never runs, drops
  // it and so ends the pull.
  auto work = [source = handles.system_clipboard ? handles.system_clipboard : platform_clipboard(),
               task_state = handles.clipboard, bytes,
               requester = std::move(*requester)]() mutable -> Result<std::string> {
    auto opened = source();
    if (!opened) return fail(std::move(opened.error()));
    const auto board = std::move(*opened);
    if (!task_state) {
      clipboard::ClipboardReadState scratch;
      return clipboard::apply_remote_files(*board, scratch, *bytes, std::move(requester));
    }
    std::lock_guard lock(task_state->mu);
    return clipboard::apply_remote_files(*board, task_state->read, *bytes, std::move(requester));
  };
  try {
    co_return co_await runtime::run_blocking(std::move(work));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

}  // namespace velkaro::daemon::transfer
