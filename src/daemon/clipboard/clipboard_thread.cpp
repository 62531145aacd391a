#include "daemon/clipboard/clipboard_thread.hpp"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace velkaro::daemon::clipboard {
namespace {

void name_this_thread() {
#ifdef _WIN32
  // Looked up at run time: older Windows and the mingw headers lack it.
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  const FARPROC proc = GetProcAddress(kernel, "SetThreadDescription");
  if (!proc) return;
  const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void (*)()>(proc));
  set_description(GetCurrentThread(), L"clipboard");
#else
  pthread_setname_np(pthread_self(), "clipboard");
#endif
}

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
  name_this_thread();
  try {
    clipboard_thread_body(std::move(start.ends), start.loop);
  } catch (...) {
    // The fault ends only this thread; nobody reads its report.
  }
}

}  // namespace velkaro::daemon::clipboard
