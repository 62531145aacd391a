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
  auto work = [handles, bytes, requester = std::move(*requester)]() mutable -> Result<std::string> {
    auto opened = open_copy_clipboard(handles);
    if (!opened) return fail(std::move(opened.error()));
    const auto board = std::move(*opened);
    return with_read_state(handles, [&](clipboard::ClipboardReadState& read) {
      return clipboard::apply_remote_files(*board, read, *bytes, std::move(requester));
    });
  };
  try {
    co_return co_await runtime::run_blocking(std::move(work));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

}  // namespace velkaro::daemon::transfer
