#pragma once
// The thread that keeps the virtual-file data objects on the clipboard: it
// owns an OLE apartment and pumps its messages for the life of the process,
// because OLE delivers every call another program makes on those objects as
// a message to the thread that placed them. Other threads post jobs to it
// and wait for the answer.
//
// What the thread decides is kept apart from Win32 here, so that it also
// runs on Linux over a fake message source: the system's part is the
// message source, the wake-up and the clipboard write.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "daemon/virtual_files/clipboard_thread.hpp"
#include "daemon/virtual_files/virtual_content.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::virtual_files {

inline constexpr std::string_view kThreadEnded = "the clipboard thread ended";
inline constexpr std::string_view kThreadDidNotAnswer = "the clipboard thread did not answer";
inline constexpr std::string_view kClosedReport = "receiving on a closed channel";
// How long a poster waits for the thread's answer after waking it.
inline constexpr std::chrono::milliseconds kClipboardAnswerWait{10'000};

// What the loop does with one message GetMessageW returned.
enum class MessageStep {
  kEnd,       // WM_QUIT or a failure: the loop ends
  kWake,      // the wake-up for jobs: not dispatched
  kDispatch,  // anything else: translated and dispatched
};

inline constexpr std::uint32_t kWakeMessage = 0x8000;  // WM_APP

// `get_result` is GetMessageW's result, `for_window` whether the message
// names a window.
MessageStep classify_message(int get_result, bool for_window, std::uint32_t message);

// The system end of the thread's loop.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Sets the calling thread up (its apartment, and its message queue before
  // anyone can post to it): the thread id to report, or why it failed.
  virtual std::expected<std::uint32_t, std::string> prepare() = 0;
  // Waits for the next message and dispatches it unless it is the wake-up;
  // false when the loop must end.
  virtual bool next_message() = 0;
};

// The thread's loop: prepares the source, reports the id (or the failure,
// after which it returns), then after every message runs the queued jobs in
// order until the queue is empty.
void run_clipboard_thread(MessageSource& source, runtime::Sender<ClipboardReady>& ready,
                          runtime::Receiver<ClipboardJob>& jobs);

// What the thread needs from the system.
struct ClipboardSystem {
  // Made on the new thread, before anything else runs there.
  std::function<std::unique_ptr<MessageSource>()> make_source;
  // Wakes the thread of that id for its jobs.
  std::function<Result<void>(std::uint32_t thread_id)> wake;
  // Puts the content on the clipboard; runs on the clipboard thread.
  std::function<Result<void>(VirtualContent content)> write;
  // How long a poster waits for the answer after the wake-up.
  std::chrono::milliseconds answer_wait = kClipboardAnswerWait;
};

// Where the job queue ends up: the started thread, or why it could not
// start. A failed start is kept and answers every later post.
struct StartedThread {
  runtime::Sender<ClipboardJob> jobs;
  std::uint32_t thread_id = 0;
};

// Starts the thread named "clipboard" and waits, without a limit, for its
// report.
std::expected<StartedThread, std::string> start_clipboard_thread(
    std::shared_ptr<const ClipboardSystem> system);

// One clipboard thread, started by its first post and never again.
class ClipboardThread {
 public:
  explicit ClipboardThread(ClipboardSystem system);
  ClipboardThread(const ClipboardThread&) = delete;
  ClipboardThread& operator=(const ClipboardThread&) = delete;

  // Queues a job that writes `content`, wakes the thread and waits for its
  // answer. A job not yet started when the wait ends (or when the wake-up
  // fails) is marked abandoned and never runs: the caller has moved on, and
  // a late object must not replace what it did instead. A job the thread
  // has already started is waited for to its end, which the write's own
  // retries keep short. Blocks: call it on the blocking pool.
  Result<void> post(VirtualContent content);

 private:
  std::shared_ptr<const ClipboardSystem> system_;
  std::once_flag once_;
  std::expected<StartedThread, std::string> started_ = std::unexpected(std::string());
};

// CLIPBRD_E_CANT_OPEN: another program holds the clipboard open.
inline constexpr std::int32_t kClipboardCantOpen = static_cast<std::int32_t>(0x800401D0u);
inline constexpr int kClipboardSetCalls = 11;
inline constexpr std::chrono::milliseconds kClipboardSetPause{20};

// Calls `set` (OleSetClipboard) and, while it answers CLIPBRD_E_CANT_OPEN,
// pauses 20 ms and calls it again, 11 calls in all. The last HRESULT.
std::int32_t set_clipboard_retrying(const std::function<std::int32_t()>& set,
                                    const std::function<void(std::chrono::milliseconds)>& pause);

// Puts `content` on the clipboard through the process's clipboard thread.
// Where the system has no virtual files: "virtual files are not offered on
// this system".
Result<void> post_clipboard_job(VirtualContent content);

}  // namespace velkaro::daemon::virtual_files
