#include <windows.h>
// process.h after windows.h: _beginthreadex's declaration needs its types.
#include <process.h>

#include <cerrno>
#include <cstring>

#include "ui/config/large_stack_thread.hpp"
#include "ui/config/large_stack_thread_common.hpp"

namespace velkaro::ui::config {

namespace {

unsigned __stdcall run_job(void* arg) {
  static_cast<detail::StackThreadJob*>(arg)->run();
  return 0;
}

}  // namespace

Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  detail::StackThreadJob job{std::move(work), std::nullopt};
  // The C runtime's own thread start, so its per-thread state is set up; the
  // size reserves the stack rather than committing it.
  const auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_job, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    return fail("could not start a thread with a stack of " + std::to_string(stack_bytes) +
                " bytes: " + std::strerror(errno));
  }
  const auto thread = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (job.failure) return fail(std::move(*job.failure));
  return {};
}

}  // namespace velkaro::ui::config
