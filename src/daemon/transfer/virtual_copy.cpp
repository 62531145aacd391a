#include "daemon/transfer/virtual_copy.hpp"

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include <asio/this_coro.hpp>

#include "core/protocol/clipboard_content.hpp"
#include "daemon/transfer/pull_task.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {

asio::awaitable<Result<std::string>> offer_virtual_copy(std::span<const std::uint8_t> content,
                                                        const DataConnector& connector,
                                                        const CopyHandles& handles) {
  if (auto offered = handles.destination->check_virtual_files(); !offered) {
    co_return fail(std::move(offered.error()));
  }
  auto decoded = core::protocol::decode_clipboard_content(content);
  if (!decoded) co_return fail(decoded.error().to_error().context("undecodable clipboard"));
  auto executor = co_await asio::this_coro::executor;
  auto requester = start_pull(executor, *decoded, connector, handles.events, handles.state);
  if (!requester) co_return fail(std::move(requester.error()));

  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(content.begin(), content.end());
  // The requester lives in the job: a job that fails, or never runs, drops
  // it and so ends the pull.
  auto work = [destination = handles.destination, bytes,
               requester = std::move(*requester)]() mutable -> Result<std::string> {
    return destination->put_virtual_files(*bytes, std::move(requester));
  };
  try {
    co_return co_await runtime::run_blocking(std::move(work));
  } catch (const std::exception& e) {
    co_return fail(e.what());
  }
}

}  // namespace velkaro::daemon::transfer
