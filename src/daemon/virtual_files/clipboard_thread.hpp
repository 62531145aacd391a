#pragma once

// The start and body of the thread on which the virtual-file clipboard works:
// a thread of its own named "clipboard", holding the two queue ends it was
// started with. It tells its starter once that it is ready (its thread id) or
// why it is not (an error text), then runs the queued jobs one after another
// in its loop. When the loop returns, or a job or the loop throws, the thread
// ends with both queue ends released: the starter waiting for the report sees
// its queue end, jobs still queued are dropped unrun and no further job can
// be queued. Nothing else in the daemon stops with it.

#include <cstdint>
#include <functional>
#include <string>

#include "runtime/queue.hpp"
#include "runtime/result.hpp"

namespace velkaro::daemon::virtual_files {

// A procedure to run on the clipboard thread.
using ClipboardJob = std::move_only_function<void()>;

// What the thread reports once: its thread id, or why it could not start.
using ClipboardReady = std::expected<std::uint32_t, std::string>;

struct ClipboardThreadEnds {
  runtime::Sender<ClipboardReady> ready;
  runtime::Receiver<ClipboardJob> jobs;
};

// The thread's loop, lent both ends: it reports readiness on the first and
// runs the jobs of the second until it ends.
using ClipboardLoop = std::move_only_function<void(runtime::Sender<ClipboardReady>&,
                                                   runtime::Receiver<ClipboardJob>&)>;

// What the starter hands to the new thread.
struct ClipboardThreadStart {
  ClipboardThreadEnds ends;
  ClipboardLoop loop;
};

// The routine the new thread runs: names the thread "clipboard", runs the body
// and keeps any exception from leaving the thread.
void clipboard_thread_entry(ClipboardThreadStart start) noexcept;

// Runs the loop with the two ends, then releases the ready sender and after it
// the job receiver, dropping the jobs still queued. The ends are released as
// well when the loop throws; the exception goes on to the caller.
void clipboard_thread_body(ClipboardThreadEnds ends, ClipboardLoop& loop);

}  // namespace velkaro::daemon::virtual_files
