#include "daemon/transfer/receive_copy_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>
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
#include "daemon/files/capitalize_first.hpp"
#include "daemon/files/clipboard_cache.hpp"
#include "daemon/files/copy_names.hpp"
#include "daemon/files/copy_walk.hpp"
#include "daemon/files/format_size.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/transfer/copy_limits.hpp"
#include "daemon/transfer/file_jobs.hpp"
#include "daemon/transfer/file_lane.hpp"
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
  auto done = co_await run_on_pool(std::move(job));
  if (!done) co_return fail(std::string(kBackgroundFailed));
  co_return std::move(*done);
}

Result<fs::path> cache_folder(const ReceiveSurroundings& surroundings) {
  return surroundings.cache_dir ? surroundings.cache_dir() : files::clipboard_cache_dir();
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
  auto folder = files::cache_file_path(cache);
  if (!folder) return fail(std::move(folder.error()));
  if (!content.offer) return fail(std::string(kCopyOffersNoFiles));
  WalkedCopy walked;
  for (std::size_t index = 0; index < content.files.size(); ++index) {
    const auto& entry = content.files[index];
    auto target = files::check_file_name(*folder, entry.path);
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
                     files::path_display_text(target));
}

// A piece of the copy as it came off the connection, waiting for its job:
// `length` bytes of file `file` (a queue position), with what the job does
// besides writing them.
struct ReceivedBlock {
  std::size_t file = 0;
  std::size_t length = 0;
  bool first = false;  // the file is made in the same job
  bool last = false;   // and closed in the same job
  // The connection failed after these bytes: they are written, then the
  // receive ends with this.
  std::optional<Error> then;
};

// The reading side of a receive: requests sent ahead, each answer checked,
// and the announced bytes of each file taken from the connection a buffer
// at a time. Runs on the stream's strand.
class IncomingBlocks {
 public:
  IncomingBlocks(network::DataStream stream, std::uint64_t offer,
                 const std::vector<QueuedFile>& queue)
      : stream_(stream), offer_(offer), queue_(queue) {}

  // True once every file's bytes have been read.
  bool done() const { return file_ == queue_.size(); }

  // The next block, read into `into`: when a file begins, its answer first.
  asio::awaitable<Result<ReceivedBlock>> next(std::span<std::uint8_t> into) {
    bool first = false;
    if (!in_file_) {
      if (auto answered = co_await begin_file(); !answered) co_return fail(answered.error());
      first = true;
    }
    ReceivedBlock block{file_, 0, first, false, std::nullopt};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, into.size()));
    if (want > 0) {
      const auto ec = co_await network::read_exactly(stream_, into.first(want), block.length);
      remaining_ -= block.length;
      if (ec) {
        // What arrived before the failure is kept too.
        block.then = network::is_end_of_stream(ec) ? Error(std::string(kFilesClosedConnection))
                                                   : Error(network::io_error_text(ec));
        co_return block;
      }
    }
    if (remaining_ == 0) {
      block.last = true;
      in_file_ = false;
      ++file_;
    }
    co_return block;
  }

 private:
  // Keeps up to 32 requests ahead of the file about to begin, then reads
  // and checks its answer.
  asio::awaitable<Result<void>> begin_file() {
    while (sent_ < queue_.size() && sent_ < file_ + kRequestsAhead) {
      const auto& ahead = queue_[sent_];
      const proto::DataMessage request{proto::DataRequest{offer_, ahead.index, 0, ahead.size}};
      if (auto wrote = co_await network::send_data_message(stream_, request); !wrote) {
        co_return wrote;
      }
      ++sent_;
    }
    const auto& file = queue_[file_];
    auto answer = co_await network::read_data_message(stream_);
    if (!answer) co_return fail(std::move(answer.error()));
    if (!*answer) co_return fail(std::string(kFilesClosedConnection));
    if (const auto* refused = std::get_if<proto::DataRefused>(&**answer)) {
      co_return fail(refused->reason);
    }
    const auto* ready = std::get_if<proto::DataReady>(&**answer);
    if (!ready || ready->length != file.size)
      co_return fail(unexpected_answer(**answer, file.target));
    in_file_ = true;
    remaining_ = file.size;
    co_return Result<void>{};
  }

  network::DataStream stream_;
  std::uint64_t offer_;
  const std::vector<QueuedFile>& queue_;
  std::size_t file_ = 0;  // the file being read
  std::size_t sent_ = 0;  // requests sent
  bool in_file_ = false;  // its answer was read
  std::uint64_t remaining_ = 0;
};

// The writing side: one job of the connection's file lane per block, which
// also makes the file before its first bytes and closes it after its last,
// so that a file of one block costs one job. A block is queued as soon as it
// is read, behind the one being written; the lane runs them in order and
// drops what is queued behind a failed one.
class BlockWriter {
 public:
  BlockWriter(const std::vector<QueuedFile>& queue, Receive& receive, FileLane& lane)
      : queue_(queue), receive_(receive), lane_(lane) {}

  // Queues the write of `block`, whose bytes are `bytes` of the buffers
  // both share.
  void queue(ReceivedBlock block, std::shared_ptr<std::vector<std::uint8_t>> buffers,
             std::span<const std::uint8_t> bytes) {
    auto job = [target = block.first ? queue_[block.file].target : fs::path(), first = block.first,
                last = block.last, file = file_, buffers = std::move(buffers),
                bytes]() -> Result<std::size_t> {
      if (first) {
        if (auto made = create_receive_folder_now(target); !made) return fail(made.error());
        auto created = ReceivedFile::create(target);
        if (!created) return fail(std::move(created.error()));
        file->emplace(std::move(*created));
      }
      if (!bytes.empty()) {
        if (auto wrote = (*file)->write(bytes); !wrote) return fail(wrote.error());
      }
      if (last) file->reset();
      return bytes.size();
    };
    lane_.queue(FileJob::write, std::move(job));
    written_.push_back(std::move(block));
  }

  // Blocks queued whose writes were not awaited yet.
  std::size_t queued() const { return written_.size(); }

  // Awaits the oldest queued write and counts its bytes as received; the
  // connection's failure after them, if it came with them, ends the receive
  // here.
  asio::awaitable<Result<void>> settle_oldest() {
    auto done = co_await lane_.next_outcome();
    if (!done) co_return fail(std::string(kBackgroundFailed));
    if (!*done) co_return fail(std::move(done->error()));
    const ReceivedBlock block = std::move(written_.front());
    written_.pop_front();
    if (block.length > 0) {
      receive_.received += block.length;
      throttle_progress(receive_.progress, receive_.received);
    }
    if (block.then) co_return std::unexpected(*block.then);
    co_return Result<void>{};
  }

  // Awaits every queued write in order; the first failure ends it.
  asio::awaitable<Result<void>> settle_all() {
    while (!written_.empty()) {
      if (auto settled = co_await settle_oldest(); !settled) co_return settled;
    }
    co_return Result<void>{};
  }

 private:
  const std::vector<QueuedFile>& queue_;
  Receive& receive_;
  FileLane& lane_;
  // Between a file's first block and its last; only the lane's jobs touch
  // it, one at a time.
  std::shared_ptr<std::optional<ReceivedFile>> file_ =
      std::make_shared<std::optional<ReceivedFile>>();
  std::deque<ReceivedBlock> written_;
};

// The blocks of the queue read from the connection into the two buffers in
// turn, each queued for writing as soon as it is read; a buffer is read into
// again once its write is done. Bytes reach the files in order, and nothing
// read after a failed write is written.
asio::awaitable<Result<void>> fetch_blocks(network::TlsStream& stream, std::uint64_t offer,
                                           const std::vector<QueuedFile>& queue, Receive& receive,
                                           FileLane& lane,
                                           std::shared_ptr<std::vector<std::uint8_t>> buffers) {
  IncomingBlocks incoming(network::DataStream(stream), offer, queue);
  BlockWriter outgoing(queue, receive, lane);
  const std::span<std::uint8_t> halves[2] = {std::span(*buffers).first(kReceiveBufferSize),
                                             std::span(*buffers).subspan(kReceiveBufferSize)};
  int next = 0;  // the buffer the next block goes into
  while (!incoming.done()) {
    // Both buffers wait for their writes: the older one is read into next.
    if (outgoing.queued() == 2) {
      if (auto settled = co_await outgoing.settle_oldest(); !settled) co_return settled;
    }
    auto read = co_await incoming.next(halves[next]);
    // A read cut short by a cancellation gives its bytes like any failed
    // read; a cancelled receive writes none of them.
    if ((co_await asio::this_coro::cancellation_state).cancelled() !=
        asio::cancellation_type::none) {
      throw asio::system_error(asio::error::operation_aborted);
    }
    if (!read) {
      // What was read before the failure is still written; a failed write
      // goes first.
      if (auto settled = co_await outgoing.settle_all(); !settled) co_return settled;
      co_return fail(std::move(read.error()));
    }
    const bool then_ends = read->then.has_value();
    const auto bytes = halves[next].first(read->length);
    outgoing.queue(std::move(*read), buffers, bytes);
    next = 1 - next;
    if (then_ends) break;
  }
  co_return co_await outgoing.settle_all();
}

// Fetches the queued files in order over one connection, their writes on a
// file lane of the connection's own. However it ends, it ends only once no
// write of it runs any more, so nothing is written after the receive has
// ended. Runs on the stream's strand.
asio::awaitable<Result<void>> fetch_queue(network::TlsStream& stream, std::uint64_t offer,
                                          const std::vector<QueuedFile>& queue, Receive& receive) {
  FileLane lane(co_await asio::this_coro::executor);
  auto buffers = std::make_shared<std::vector<std::uint8_t>>(2 * kReceiveBufferSize);
  std::exception_ptr stopped;
  Result<void> fetched;
  try {
    fetched = co_await fetch_blocks(stream, offer, queue, receive, lane, buffers);
  } catch (...) {
    stopped = std::current_exception();
  }
  // Also after a cancellation: the write that runs is waited for.
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await lane.settle();
  if (stopped) std::rethrow_exception(stopped);
  if (!fetched) co_return fetched;
  // The other side learns that no more requests come; it may fail.
  std::error_code ignored;
  stream.next_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  co_return Result<void>{};
}

// Steps from the copy to the summary of what went on the clipboard.
asio::awaitable<Result<std::string>> receive_steps(Receive& receive, DataConnector& connector) {
  auto content = proto::decode_clipboard_content(*receive.copy);
  if (!content) co_return fail(content.error().to_error());
  receive.progress.name = files::copy_display_name(content->files);
  const auto total = listed_total(content->files);
  receive.progress.total = total.value_or(std::numeric_limits<std::uint64_t>::max());

  auto prepare = [&receive, total] { return prepare_cache(receive.surroundings, total); };
  auto cache = co_await on_pool(std::move(prepare));
  if (!cache) co_return fail(std::move(cache.error()));

  co_await push_daemon_log(receive.handles.state, receive.handles.events, "info", "Clipboard",
                           "Receiving " + files::format_size(receive.progress.total));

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

  auto apply = [destination = receive.handles.destination, copy = receive.copy,
                paths = std::move(walked->top_level)]() -> Result<std::string> {
    return destination->put_fetched_files(*copy, paths);
  };
  co_return co_await on_pool(std::move(apply));
}

bool was_cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

std::string short_of_space(std::uint64_t total, std::uint64_t free) {
  return fmt::format("the copy takes {}, and only {} are free here", files::format_size(total),
                     files::format_size(free));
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
    handles.events.send(event::Notice{"Copy ready to paste", files::capitalize_first(*outcome)});
  } else {
    const auto reason = outcome.error().chain_text();
    handles.events.send(event::CopyProgress{"", 0, 0});
    co_await push_daemon_log(handles.state, handles.events, "warn", "Clipboard",
                             "Not received: " + reason);
    handles.events.send(event::Notice{"Copy didn't arrive", files::capitalize_first(reason)});
  }
}

}  // namespace velkaro::daemon::transfer
