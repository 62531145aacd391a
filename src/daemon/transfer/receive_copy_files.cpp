#include "daemon/transfer/receive_copy_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <system_error>
#include <type_traits>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/protocol/clipboard_content.hpp"
#include "core/protocol/message_text.hpp"
#include "daemon/clipboard/apply_remote_content.hpp"
#include "daemon/clipboard/capitalize_first.hpp"
#include "daemon/clipboard/clipboard_cache.hpp"
#include "daemon/clipboard/copy_names.hpp"
#include "daemon/clipboard/copy_walk.hpp"
#include "daemon/clipboard/format_size.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/transfer/copy_limits.hpp"
#include "daemon/transfer/free_disk_space.hpp"
#include "daemon/transfer/receive_folder.hpp"
#include "daemon/transfer/received_file.hpp"
#include "daemon/transfer/throttle_progress.hpp"
#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;
namespace fs = std::filesystem;
namespace event = ipc::messages::event;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kBackgroundFailed = "background task failed";

// One file to fetch: where it goes, its index in the copy's list, its size.
struct QueuedFile {
  fs::path target;
  std::uint32_t index = 0;
  std::uint64_t size = 0;
};

struct WalkedCopy {
  std::vector<QueuedFile> queue;
  std::vector<fs::path> top_level;
};

// Everything one receive carries from step to step.
struct Receive {
  std::shared_ptr<const Bytes> copy;
  CopyHandles handles;
  ReceiveSurroundings surroundings;
  ProgressState progress;
  std::uint64_t received = 0;
};

// Runs a blocking job on the pool; a job that could not run there fails
// with "background task failed".
template <typename F>
asio::awaitable<std::invoke_result_t<F&>> on_pool(F job) {
  try {
    co_return co_await runtime::run_blocking(std::move(job));
  } catch (const std::exception&) {
    co_return fail(std::string(kBackgroundFailed));
  }
}

Result<fs::path> cache_folder(const ReceiveSurroundings& surroundings) {
  return surroundings.cache_dir ? surroundings.cache_dir() : clipboard::clipboard_cache_dir();
}

std::optional<std::uint64_t> free_space_of(const ReceiveSurroundings& surroundings,
                                           const fs::path& folder) {
  return surroundings.free_space ? surroundings.free_space(folder) : free_disk_space(folder);
}

// Blocking: the cache folder, made if missing, and the room left there.
Result<fs::path> prepare_cache(const ReceiveSurroundings& surroundings,
                               std::optional<std::uint64_t> total) {
  auto folder = cache_folder(surroundings);
  if (!folder) return fail(std::move(folder.error()));
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(ec.message());
  const auto free = free_space_of(surroundings, *folder);
  if (free && (!total || *free < *total)) {
    return fail(short_of_space(total.value_or(std::numeric_limits<std::uint64_t>::max()), *free));
  }
  // A sum past 2^64 fits on no volume, even one that cannot say its room.
  if (!total) return fail(over_copy_limit(total, std::numeric_limits<std::uint64_t>::max()));
  return std::move(*folder);
}

// Blocking: writes one file's bytes that came inside the copy.
Result<void> write_inline_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  if (auto made = create_receive_folder_now(target); !made) return made;
  auto file = ReceivedFile::create(target);
  if (!file) return fail(std::move(file.error()));
  return file->write(bytes);
}

// Blocking: a fresh copy folder in the cache, then the copy's list walked in
// order: names checked, folders made, inline files written, the others
// queued for fetching.
Result<WalkedCopy> walk_copy(Receive& receive, const proto::ClipboardContent& content,
                             const fs::path& cache) {
  auto folder = clipboard::cache_file_path(cache);
  if (!folder) return fail(std::move(folder.error()));
  if (!content.offer) return fail(std::string(kCopyOffersNoFiles));
  WalkedCopy walked;
  for (std::size_t index = 0; index < content.files.size(); ++index) {
    const auto& entry = content.files[index];
    auto target = clipboard::check_file_name(*folder, entry.path);
    if (!target) return fail(std::move(target.error()));
    if (!entry.size) {
      std::error_code ec;
      fs::create_directories(*target, ec);
      if (ec) return fail(ec.message());
    } else if (entry.contents) {
      if (auto wrote = write_inline_file(*target, *entry.contents); !wrote)
        return fail(wrote.error());
      receive.received += entry.contents->size();
      throttle_progress(receive.progress, receive.received);
    } else {
      if (index > std::numeric_limits<std::uint32_t>::max()) {
        return fail("the copy lists more entries than a request can name");
      }
      walked.queue.push_back({*target, static_cast<std::uint32_t>(index), *entry.size});
    }
    if (entry.path.find('/') == std::string::npos) walked.top_level.push_back(*target);
  }
  return walked;
}

std::string unexpected_answer(const proto::DataMessage& answer, const fs::path& target) {
  return fmt::format("unexpected {} for {}", proto::diagnostic_text(answer),
                     clipboard::path_display_text(target));
}

// Reads the announced bytes of one file into it, a buffer at a time, each
// block written before the next is read.
asio::awaitable<Result<void>> receive_file(network::TlsStream& stream, const QueuedFile& file,
                                           std::span<std::uint8_t> buffer, Receive& receive) {
  auto open = [&file]() -> Result<ReceivedFile> {
    if (auto made = create_receive_folder_now(file.target); !made) return fail(made.error());
    return ReceivedFile::create(file.target);
  };
  auto created = co_await on_pool(std::move(open));
  if (!created) co_return fail(std::move(created.error()));
  ReceivedFile& out = *created;
  std::uint64_t remaining = file.size;
  while (remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    std::error_code ec;
    const std::size_t got = co_await asio::async_read(
        stream, asio::buffer(buffer.data(), want), asio::redirect_error(asio::use_awaitable, ec));
    if (got > 0) {
      // What arrived before a failure is kept too.
      auto write = [&out, block = buffer.first(got)] { return out.write(block); };
      if (auto wrote = co_await on_pool(std::move(write)); !wrote) co_return wrote;
      remaining -= got;
      receive.received += got;
      throttle_progress(receive.progress, receive.received);
    }
    if (ec) {
      if (network::is_end_of_stream(ec)) co_return fail(std::string(kFilesClosedConnection));
      co_return fail(network::io_error_text(ec));
    }
  }
  co_return Result<void>{};
}

// Fetches the queued files in order over one connection, keeping up to 32
// requests ahead of the file being received. Runs on the stream's strand.
asio::awaitable<Result<void>> fetch_queue(network::TlsStream& stream, std::uint64_t offer,
                                          const std::vector<QueuedFile>& queue, Receive& receive) {
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  std::size_t sent = 0;
  for (std::size_t j = 0; j < queue.size(); ++j) {
    while (sent < queue.size() && sent < j + kRequestsAhead) {
      const auto& ahead = queue[sent];
      const proto::DataMessage request{proto::DataRequest{offer, ahead.index, 0, ahead.size}};
      if (auto wrote = co_await network::send_data_message(stream, request); !wrote) {
        co_return wrote;
      }
      ++sent;
    }
    const auto& file = queue[j];
    auto answer = co_await network::read_data_message(stream);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail(std::string(kFilesClosedConnection));
    if (const auto* refused = std::get_if<proto::DataRefused>(&**answer)) {
      co_return fail(refused->reason);
    }
    const auto* ready = std::get_if<proto::DataReady>(&**answer);
    if (!ready || ready->length != file.size)
      co_return fail(unexpected_answer(**answer, file.target));
    if (auto got = co_await receive_file(stream, file, buffer, receive); !got) co_return got;
  }
  // The other side learns that no more requests come; it may fail.
  std::error_code ignored;
  stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  co_return Result<void>{};
}

// Steps from the copy to the summary of what went on the clipboard.
asio::awaitable<Result<std::string>> receive_steps(Receive& receive, DataConnector& connector) {
  auto content = proto::decode_clipboard_content(*receive.copy);
  if (!content) co_return fail(content.error().to_error());
  receive.progress.name = clipboard::copy_display_name(content->files);
  const auto total = listed_total(content->files);
  receive.progress.total = total.value_or(std::numeric_limits<std::uint64_t>::max());

  auto prepare = [&receive, total] { return prepare_cache(receive.surroundings, total); };
  auto cache = co_await on_pool(std::move(prepare));
  if (!cache) co_return fail(std::move(cache.error()));

  co_await push_daemon_log(receive.handles.state, receive.handles.events, "info", "Clipboard",
                           "Receiving " + clipboard::format_size(receive.progress.total));

  auto connected = co_await connector();
  if (!connected) co_return fail(std::move(connected.error()));
  std::unique_ptr<network::TlsStream> stream = std::move(*connected);
  receive.progress.last = receive.surroundings.clock->now();

  auto walk = [&receive, &content, &cache] { return walk_copy(receive, *content, *cache); };
  auto walked = co_await on_pool(std::move(walk));
  if (!walked) co_return fail(std::move(walked.error()));

  if (!walked->queue.empty()) {
    auto fetched = co_await network::on_connection_strand(
        *stream, fetch_queue(*stream, *content->offer, walked->queue, receive));
    if (!fetched) co_return fail(std::move(fetched.error()));
  }
  stream.reset();

  auto apply = [handles = receive.handles, copy = receive.copy,
                paths = std::move(walked->top_level)]() -> Result<std::string> {
    auto opened = open_copy_clipboard(handles);
    if (!opened) return fail(std::move(opened.error()));
    const auto board = std::move(*opened);
    return with_read_state(handles, [&](clipboard::ClipboardReadState& read) {
      return clipboard::apply_fetched_files(*board, read, *copy, paths);
    });
  };
  co_return co_await on_pool(std::move(apply));
}

bool was_cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

std::string short_of_space(std::uint64_t total, std::uint64_t free) {
  return fmt::format("the copy takes {}, and only {} are free here", clipboard::format_size(total),
                     clipboard::format_size(free));
}

asio::awaitable<void> receive_copy_files(std::shared_ptr<const std::vector<std::uint8_t>> copy,
                                         DataConnector connector, CopyHandles handles,
                                         ReceiveSurroundings surroundings) {
  Receive receive{std::move(copy), handles, std::move(surroundings), {}, 0};
  receive.progress.clock = receive.surroundings.clock;
  receive.progress.events = handles.events;
  auto outcome = co_await receive_steps(receive, connector);
  // An aborted receive leaves the word to whoever aborted it, and ends as
  // aborted tasks do.
  if (was_cancelled(co_await asio::this_coro::cancellation_state)) {
    throw asio::system_error(asio::error::operation_aborted);
  }
  if (outcome) {
    const auto total = receive.progress.total;
    handles.events.send(event::CopyProgress{receive.progress.name, total, total});
    co_await push_daemon_log(handles.state, handles.events, "info", "Clipboard",
                             "Pasteable here: " + *outcome);
    handles.events.send(
        event::Notice{"Copy ready to paste", clipboard::capitalize_first(*outcome)});
  } else {
    const auto reason = outcome.error().chain_text();
    handles.events.send(event::CopyProgress{"", 0, 0});
    co_await push_daemon_log(handles.state, handles.events, "warn", "Clipboard",
                             "Not received: " + reason);
    handles.events.send(event::Notice{"Copy didn't arrive", clipboard::capitalize_first(reason)});
  }
}

}  // namespace velkaro::daemon::transfer
