#pragma once
// Pulling the files of a copy while it is pasted: a copy put on the
// clipboard as virtual files has sent no byte yet, and every read of a
// pasting program becomes a job for the copy's pull task. The task keeps one
// data connection to the machine with the files, asks it for whole files
// with up to 32 requests in flight so that the files stream back to back,
// and hands each reader the bytes it asked for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/protocol/peer_records.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/network/connection.hpp"
#include "daemon/transfer/data_connector.hpp"
#include "runtime/clock.hpp"
#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::transfer {

// Requests sent and not yet answered on a pulling connection, at most.
inline constexpr std::size_t kPullWindow = 32;
// Bytes of an earlier file's answer read and thrown away rather than
// opening a new connection, at most; and the buffer they go through.
inline constexpr std::uint64_t kMaxPullDiscard = 4'194'304;
inline constexpr std::size_t kPullDiscardBufferSize = 8'192;
// A connection without jobs for this long is closed.
inline constexpr std::chrono::seconds kPullIdleLimit{30};
// A reader waits this long for its bytes.
inline constexpr std::chrono::seconds kPullReplyWait{30};

inline constexpr std::string_view kNoSuchFile = "the copy has no such file";
inline constexpr std::string_view kNoLongerPulled = "the copy is no longer pulled";
inline constexpr std::string_view kNoAnswerInTime =
    "the machine with the files did not answer in time";
inline constexpr std::string_view kNoRequestWaiting = "no request is waiting for an answer";
inline constexpr std::string_view kPasteFailedTitle = "Couldn't paste the copy";

// What a pull knows of its copy, fixed when it starts.
struct PulledCopy {
  std::uint64_t offer = 0;
  // One entry per entry of the copy's list, in list order: a file's listed
  // size, or none for a folder.
  std::vector<std::optional<std::uint64_t>> files;
  // The indexes, ascending, of the files worth asking for ahead of a read:
  // a size above 0 and no bytes carried inside the copy.
  std::vector<std::uint32_t> prefetch;
  DataConnector connector;

  // The listed size of entry `file`; none for a folder or an index past
  // the list.
  std::optional<std::uint64_t> file_size(std::uint32_t file) const;
};

// The copy's table from its content; "the copy offers no files" without an
// offer id.
Result<PulledCopy> pulled_copy(const core::protocol::ClipboardContent& content,
                               DataConnector connector);

// The bytes of one read (empty at the end of the file), or why not.
using PullReply = Result<std::vector<std::uint8_t>>;

namespace detail {
struct PullReplySlot {
  std::mutex mu;
  std::condition_variable answered;
  std::optional<PullReply> reply;
  bool sender_gone = false;
  bool reader_gone = false;
};
}  // namespace detail

// The pull task's end of a reader's reply: one reply, which a reader that
// has given up never sees. Dropping it without a reply tells the reader so.
class PullReplySender {
 public:
  PullReplySender() = default;
  explicit PullReplySender(std::shared_ptr<detail::PullReplySlot> slot) : slot_(std::move(slot)) {}
  PullReplySender(PullReplySender&&) noexcept = default;
  PullReplySender& operator=(PullReplySender&& o) noexcept;
  ~PullReplySender() { drop(); }

  // False when the reader is gone.
  bool send(PullReply reply);

 private:
  void drop();
  std::shared_ptr<detail::PullReplySlot> slot_;
};

// One read of a stream: `count` bytes of entry `file` from `offset`.
struct PullJob {
  PullReplySender reply;
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
};

// The handle through which readers reach a copy's pull task. Copies share
// the task; when the last one is gone the task ends.
class PullRequester {
 public:
  PullRequester(runtime::Sender<PullJob> jobs, runtime::Clock& clock)
      : jobs_(std::move(jobs)), clock_(&clock) {}

  const runtime::Sender<PullJob>& jobs() const { return jobs_; }
  runtime::Clock& clock() const { return *clock_; }
  // Lets go of this handle; reads through it fail from now on.
  void reset() { jobs_.reset(); }

 private:
  runtime::Sender<PullJob> jobs_;
  runtime::Clock* clock_;  // what a reader's wait is measured on
};

// Starts the pull task of a copy on `executor` and returns its requester;
// "the copy offers no files" when the content has no offer id. Nothing keeps
// the task: it runs until the last requester is dropped. A failed read is
// told to the user once per run of failures, as the notice "Couldn't paste
// the copy" and the log entry "Not pasted: <reason>".
Result<PullRequester> start_pull(asio::any_io_executor executor,
                                 const core::protocol::ClipboardContent& content,
                                 DataConnector connector, EventSender events, SharedState state,
                                 runtime::Clock& clock = runtime::system_clock());

// Reads `count` bytes of entry `file` from `offset` through the pull task,
// blocking the calling thread for at most 30 s: fewer bytes only where the
// file ends. "the copy is no longer pulled" once the task has ended, "the
// machine with the files did not answer in time" when no answer came in
// time (a late one is thrown away). Never call it on the runtime's threads:
// it blocks the thread it runs on.
PullReply pull_range_blocking(const PullRequester& requester, std::uint32_t file,
                              std::uint64_t offset, std::uint64_t count);

// Appends the warn entry `text` of source "Clipboard" to the log ring from a
// task of its own, so that the caller never waits for the state lock.
void push_clipboard_warning(asio::any_io_executor executor, SharedState state, EventSender events,
                            std::string text);

// A request sent on a pulling connection and not yet answered.
struct PendingPull {
  std::uint32_t file = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const PendingPull&, const PendingPull&) = default;
};

// An accepted Ready whose bytes are not all read yet.
struct OpenAnswer {
  std::uint32_t file = 0;
  std::uint64_t offset = 0;     // of the next unread byte
  std::uint64_t remaining = 0;  // bytes still to come
};

// The open data connection of a pull with what it still owes.
struct PullConnection {
  std::unique_ptr<network::TlsStream> stream;
  std::deque<PendingPull> pending;
  std::optional<OpenAnswer> open;
  std::size_t next_prefetch = 0;  // position in the copy's prefetch list
};

// The operations below run on the connection's strand (its stream's
// executor).

// Sends Request{offer, file, offset, listed size} and notes it as pending;
// "the copy has no such file" when `file` is not a file of the copy.
asio::awaitable<Result<void>> send_pull_request(const PulledCopy& copy, PullConnection& connection,
                                                std::uint32_t file, std::uint64_t offset);

// Asks for the next prefetch files from their start while fewer than 32
// requests are pending; stops at the first failed send.
asio::awaitable<Result<void>> fill_pull_window(const PulledCopy& copy, PullConnection& connection);

// The answer to the oldest pending request: nothing when it is a Ready,
// which is then the open answer (or none, for 0 bytes); the reason when it
// is a Refused; an error for anything else.
asio::awaitable<Result<std::optional<std::string>>> route_pull_answer(const PulledCopy& copy,
                                                                      PullConnection& connection);

// "unexpected <message> on a pulling connection"
std::string unexpected_on_pulling(const core::protocol::DataMessage& message);
// "<length> bytes arrived for a file of <size>"
std::string wrong_ready_length(std::uint64_t length, std::uint64_t size);

}  // namespace velkaro::daemon::transfer
