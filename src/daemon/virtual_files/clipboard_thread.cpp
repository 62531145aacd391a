#include "daemon/virtual_files/clipboard_thread.hpp"

#include <utility>

#include "runtime/thread_name.hpp"

namespace velkaro::daemon::virtual_files {
namespace {

// Releases the ends in their order however the body is left: the ready
// sender first (a starter still waiting sees its queue end), then the job
// receiver, whose queued jobs are dropped without being run.
class EndsRelease {
 public:
  explicit EndsRelease(ClipboardThreadEnds& ends) : ends_(ends) {}
  EndsRelease(const EndsRelease&) = delete;
  EndsRelease& operator=(const EndsRelease&) = delete;
  ~EndsRelease() {
    ends_.ready.reset();
    ends_.jobs.close();
    while (ends_.jobs.try_receive()) {
    }
    auto released = std::move(ends_.jobs);
  }

 private:
  ClipboardThreadEnds& ends_;
};

}  // namespace

void clipboard_thread_body(ClipboardThreadEnds ends, ClipboardLoop& loop) {
  EndsRelease release(ends);
  loop(ends.ready, ends.jobs);
}

void clipboard_thread_entry(ClipboardThreadStart start) noexcept {
  runtime::name_this_thread("clipboard");
  try {
    clipboard_thread_body(std::move(start.ends), start.loop);
  } catch (...) {
    // The fault ends only this thread; nobody reads its report.
  }
}

}  // namespace velkaro::daemon::virtual_files
