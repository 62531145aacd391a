#include "daemon/transfer/pull_task.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/protocol/message_text.hpp"
#include "daemon/files/capitalize_first.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/network/connection_strand.hpp"
#include "daemon/network/data_channel.hpp"
#include "daemon/network/data_stream.hpp"
#include "daemon/network/frame_io.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"

namespace velkaro::daemon::transfer {
namespace {

namespace proto = core::protocol;
using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kReplyClockLook{10};

// An error as one line: its text, then each cause after ": ".
std::string with_causes(const Error& error) {
  std::string text = error.text();
  for (const auto& cause : error.causes()) text += ": " + cause;
  return text;
}

std::unexpected<Error> stream_failure(const std::error_code& ec) {
  if (network::is_end_of_stream(ec)) return fail(std::string(kFilesClosedConnection));
  return fail(network::io_error_text(ec));
}

template <typename T>
asio::awaitable<T> on_stream(PullConnection& connection, asio::awaitable<T> op) {
  return network::on_connection_strand(*connection.stream, std::move(op));
}

// Takes min(count, remaining) bytes of the open answer straight from the
// stream into the reply's buffer.
asio::awaitable<PullReply> read_open_answer(PullConnection& connection, std::uint64_t count) {
  auto& answer = *connection.open;
  const auto want = std::min(count, answer.remaining);
  Bytes bytes;
  try {
    bytes.resize(static_cast<std::size_t>(want));
  } catch (const std::bad_alloc&) {
    // A reader may ask for a whole large file at once; the task lives on.
    co_return fail(fmt::format("there is not enough memory for a read of {} bytes", want));
  } catch (const std::length_error&) {
    co_return fail(fmt::format("there is not enough memory for a read of {} bytes", want));
  }
  network::DataStream stream(*connection.stream);
  std::size_t got = 0;
  const auto ec = co_await network::read_exactly(stream, std::span(bytes), got);
  if (ec) co_return stream_failure(ec);
  answer.offset += bytes.size();
  answer.remaining -= bytes.size();
  if (answer.remaining == 0) connection.open.reset();
  co_return bytes;
}

// Reads the rest of the open answer and throws it away.
asio::awaitable<Result<void>> discard_open_answer(PullConnection& connection) {
  std::array<std::uint8_t, kPullDiscardBufferSize> buffer;
  auto& answer = *connection.open;
  network::DataStream stream(*connection.stream);
  while (answer.remaining > 0) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(answer.remaining, buffer.size()));
    std::error_code ec;
    co_await asio::async_read(stream, asio::buffer(buffer.data(), want),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return stream_failure(ec);
    answer.offset += want;
    answer.remaining -= want;
  }
  connection.open.reset();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> send_opening_requests(const PulledCopy& copy,
                                                    PullConnection& connection, std::uint32_t file,
                                                    std::uint64_t offset) {
  auto sent = co_await send_pull_request(copy, connection, file, offset);
  if (!sent) co_return sent;
  co_return co_await fill_pull_window(copy, connection);
}

struct PullTask {
  PulledCopy copy;
  runtime::Receiver<PullJob> jobs;
  EventSender events;
  SharedState state;
  runtime::Clock& clock;
  asio::any_io_executor executor;  // the task's own, for its detached warnings
  std::optional<PullConnection> connection;
  bool notified = false;  // a failure was told and nothing succeeded since
  bool ended = false;     // every requester is gone
};

// The answer of a job that needs no connection: a file the copy does not
// list, or a read at or past its end.
std::optional<PullReply> answer_without_connection(const PulledCopy& copy, const PullJob& job) {
  const auto size = copy.file_size(job.file);
  if (!size) return PullReply(fail(std::string(kNoSuchFile)));
  if (job.offset >= *size) return PullReply(Bytes{});
  return std::nullopt;
}

// Tells a failure once per run of failures, then answers the reader; a
// reader that has given up has dropped its end and the reply goes nowhere.
void finish_job(PullTask& task, PullJob& job, PullReply reply) {
  if (reply) {
    task.notified = false;
  } else if (!task.notified) {
    task.notified = true;
    const auto& reason = reply.error().text();
    task.events.send(ipc::messages::IpcEvent{ipc::messages::event::Notice{
        std::string(kPasteFailedTitle), files::capitalize_first(reason)}});
    push_clipboard_warning(task.executor, task.state, task.events, "Not pasted: " + reason);
  }
  (void)job.reply.send(std::move(reply));
}

// A new connection that has asked for the job's own range first and then
// for the prefetch files after the job's file.
asio::awaitable<Result<void>> open_connection(PullTask& task, const PullJob& job) {
  task.connection.reset();
  auto stream = co_await task.copy.connector();
  if (!stream) co_return fail(with_causes(stream.error()));
  auto& connection = task.connection.emplace();
  connection.stream = std::move(*stream);
  const auto& prefetch = task.copy.prefetch;
  connection.next_prefetch = static_cast<std::size_t>(
      std::upper_bound(prefetch.begin(), prefetch.end(), job.file) - prefetch.begin());
  auto sent = co_await on_stream(
      connection, send_opening_requests(task.copy, connection, job.file, job.offset));
  if (!sent) task.connection.reset();
  co_return sent;
}

// Serves a job from the open connection; nothing when the connection cannot
// serve it (the job wants bytes behind or far past what it carries) and a
// new one must be opened. Runs on the connection's strand.
asio::awaitable<std::optional<PullReply>> serve_on_connection(PullTask& task, const PullJob& job) {
  auto& connection = *task.connection;
  for (;;) {
    if (connection.open) {
      const auto& answer = *connection.open;
      if (answer.file == job.file && answer.offset == job.offset) {
        co_return co_await read_open_answer(connection, job.count);
      }
      if (answer.file < job.file && answer.remaining <= kMaxPullDiscard) {
        auto discarded = co_await discard_open_answer(connection);
        if (!discarded) co_return PullReply(std::unexpected(std::move(discarded.error())));
        continue;
      }
      co_return std::nullopt;
    }
    if (connection.pending.empty()) co_return std::nullopt;
    const auto front = connection.pending.front();
    const bool own = front.file == job.file && front.offset == job.offset;
    if (!own && front.file >= job.file) co_return std::nullopt;
    auto routed = co_await route_pull_answer(task.copy, connection);
    if (!routed) co_return PullReply(std::unexpected(std::move(routed.error())));
    // A refusal of the job's own request fails it; one for an earlier file
    // is of no use to anybody now.
    if (*routed && own) co_return PullReply(fail(std::move(**routed)));
    // A Ready: the open answer is read or skipped on the next turn.
  }
}

// The jobs served while one connection is open, run on its strand so that
// a read costs no hop between strands: `first`, then every job that comes
// within 30 s of the previous one. Ends when the connection is to be
// dropped: with the job that needs a new connection, or with nothing after
// a failed job, 30 s without jobs or the last requester gone.
asio::awaitable<std::optional<PullJob>> serve_while_connected(PullTask& task, PullJob first) {
  std::optional<PullJob> job(std::move(first));
  for (;;) {
    if (job) {
      auto reply = co_await serve_on_connection(task, *job);
      if (!reply) co_return std::move(job);
      const bool failed = !*reply;
      finish_job(task, *job, std::move(*reply));
      job.reset();
      if (failed) co_return std::nullopt;
    }
    auto next = runtime::on_receive(task.jobs);
    auto idle = runtime::on_deadline(task.clock, task.clock.now() + kPullIdleLimit);
    if (co_await runtime::select(runtime::SelectOrder::kFixed, next, idle) == 1) {
      co_return std::nullopt;
    }
    if (!next.value) {
      task.ended = true;
      co_return std::nullopt;
    }
    if (auto answer = answer_without_connection(task.copy, *next.value)) {
      const bool failed = !*answer;
      finish_job(task, *next.value, std::move(*answer));
      if (failed) co_return std::nullopt;
      continue;
    }
    job = std::move(next.value);
  }
}

asio::awaitable<void> run_pull_task(PullTask task) {
  task.executor = co_await asio::this_coro::executor;
  std::optional<PullJob> carried;  // a job that needs a new connection
  while (!task.ended) {
    PullJob job;
    if (carried) {
      job = std::move(*carried);
      carried.reset();
    } else {
      auto next = co_await task.jobs.receive();
      if (!next) break;
      job = std::move(*next);
      if (auto answer = answer_without_connection(task.copy, job)) {
        finish_job(task, job, std::move(*answer));
        continue;
      }
    }
    auto opened = co_await open_connection(task, job);
    if (!opened) {
      finish_job(task, job, std::unexpected(std::move(opened.error())));
      continue;
    }
    carried = co_await on_stream(*task.connection, serve_while_connected(task, std::move(job)));
    task.connection.reset();
  }
  task.connection.reset();
}

}  // namespace

std::optional<std::uint64_t> PulledCopy::file_size(std::uint32_t file) const {
  if (file >= files.size()) return std::nullopt;
  return files[file];
}

Result<PulledCopy> pulled_copy(const proto::ClipboardContent& content, DataConnector connector) {
  if (!content.offer) return fail(std::string(kCopyOffersNoFiles));
  PulledCopy copy;
  copy.offer = *content.offer;
  copy.connector = std::move(connector);
  copy.files.reserve(content.files.size());
  for (std::size_t i = 0; i < content.files.size(); ++i) {
    const auto& entry = content.files[i];
    copy.files.push_back(entry.size);
    if (entry.size && *entry.size > 0 && !entry.contents) {
      copy.prefetch.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return copy;
}

Result<PullRequester> start_pull(asio::any_io_executor executor,
                                 const proto::ClipboardContent& content, DataConnector connector,
                                 EventSender events, SharedState state, runtime::Clock& clock) {
  auto copy = pulled_copy(content, std::move(connector));
  if (!copy) return std::unexpected(std::move(copy.error()));
  auto [tx, rx] = runtime::unbounded_queue<PullJob>();
  runtime::spawn(
      executor,
      run_pull_task(PullTask{std::move(*copy), std::move(rx), std::move(events), std::move(state),
                             clock, executor, std::nullopt, false, false}),
      "pull task");
  return PullRequester(std::move(tx), clock);
}

PullReplySender& PullReplySender::operator=(PullReplySender&& o) noexcept {
  if (this != &o) {
    drop();
    slot_ = std::move(o.slot_);
  }
  return *this;
}

bool PullReplySender::send(PullReply reply) {
  if (!slot_) return false;
  const auto slot = std::move(slot_);
  std::lock_guard lock(slot->mu);
  slot->sender_gone = true;
  if (slot->reader_gone) return false;
  slot->reply.emplace(std::move(reply));
  slot->answered.notify_all();
  return true;
}

void PullReplySender::drop() {
  if (!slot_) return;
  const auto slot = std::move(slot_);
  std::lock_guard lock(slot->mu);
  slot->sender_gone = true;
  slot->answered.notify_all();
}

PullReply pull_range_blocking(const PullRequester& requester, std::uint32_t file,
                              std::uint64_t offset, std::uint64_t count) {
  auto slot = std::make_shared<detail::PullReplySlot>();
  auto jobs = requester.jobs();
  if (jobs.try_send(PullJob{PullReplySender(slot), file, offset, count}) !=
      runtime::TrySend::kSent) {
    return fail(std::string(kNoLongerPulled));
  }
  auto& clock = requester.clock();
  const auto deadline = clock.now() + kPullReplyWait;
  std::unique_lock lock(slot->mu);
  for (;;) {
    if (slot->reply) return std::move(*slot->reply);
    if (slot->sender_gone || clock.now() >= deadline) {
      slot->reader_gone = true;
      return fail(std::string(kNoAnswerInTime));
    }
    // The clock may be one a test drives, which wakes nobody: it is looked
    // at again every few milliseconds.
    slot->answered.wait_for(lock, kReplyClockLook);
  }
}

void push_clipboard_warning(asio::any_io_executor executor, SharedState state, EventSender events,
                            std::string text) {
  runtime::spawn(
      std::move(executor),
      push_daemon_log(std::move(state), std::move(events), "warn", "Clipboard", std::move(text)),
      "clipboard warning");
}

asio::awaitable<Result<void>> send_pull_request(const PulledCopy& copy, PullConnection& connection,
                                                std::uint32_t file, std::uint64_t offset) {
  const auto size = copy.file_size(file);
  if (!size) co_return fail(std::string(kNoSuchFile));
  const proto::DataMessage request{proto::DataRequest{copy.offer, file, offset, *size}};
  network::DataStream stream(*connection.stream);
  auto sent = co_await network::send_data_message(stream, request);
  if (!sent) co_return sent;
  connection.pending.push_back({file, offset});
  co_return Result<void>{};
}

asio::awaitable<Result<void>> fill_pull_window(const PulledCopy& copy, PullConnection& connection) {
  while (connection.pending.size() < kPullWindow &&
         connection.next_prefetch < copy.prefetch.size()) {
    auto sent =
        co_await send_pull_request(copy, connection, copy.prefetch[connection.next_prefetch], 0);
    if (!sent) co_return sent;
    ++connection.next_prefetch;
  }
  co_return Result<void>{};
}

asio::awaitable<Result<std::optional<std::string>>> route_pull_answer(const PulledCopy& copy,
                                                                      PullConnection& connection) {
  using Routed = std::optional<std::string>;
  if (connection.pending.empty()) co_return fail(std::string(kNoRequestWaiting));
  const auto front = connection.pending.front();
  connection.pending.pop_front();
  auto filled = co_await fill_pull_window(copy, connection);
  if (!filled) co_return std::unexpected(std::move(filled.error()));

  network::DataStream stream(*connection.stream);
  auto read = co_await network::read_data_message(stream);
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (!*read) co_return fail(std::string(kFilesClosedConnection));
  auto& message = **read;
  if (const auto* ready = std::get_if<proto::DataReady>(&message)) {
    const auto size = copy.file_size(front.file);
    if (!size) co_return fail(std::string(kNoSuchFile));
    const std::uint64_t expected = *size > front.offset ? *size - front.offset : 0;
    if (ready->length != expected) co_return fail(wrong_ready_length(ready->length, *size));
    if (ready->length > 0) {
      connection.open = OpenAnswer{front.file, front.offset, ready->length};
    } else {
      connection.open.reset();
    }
    co_return Routed{};
  }
  if (auto* refused = std::get_if<proto::DataRefused>(&message)) {
    co_return Routed{std::move(refused->reason)};
  }
  co_return fail(unexpected_on_pulling(message));
}

std::string unexpected_on_pulling(const proto::DataMessage& message) {
  return fmt::format("unexpected {} on a pulling connection", proto::diagnostic_text(message));
}

std::string wrong_ready_length(std::uint64_t length, std::uint64_t size) {
  return fmt::format("{} bytes arrived for a file of {}", length, size);
}

}  // namespace velkaro::daemon::transfer
