#pragma once
// The file operations of copies on the blocking pool. A job that does not
// complete there (it ends abnormally, or the pool cannot run it) counts as an
// I/O error whose text is "background task failed". Tests make chosen jobs
// fail that way through the fault below, the one seam between the copy code
// and the pool.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "runtime/runtime.hpp"

namespace velkaro::daemon::transfer {

inline constexpr std::string_view kBackgroundFailed = "background task failed";

// What a job does, so that a test can pick the ones that fail.
enum class FileJob { open, read, write };

// Called before each job, on the thread that runs it; true makes the job
// fail as one that ended abnormally. Empty: every job runs. Set it only while
// no copy runs.
using FileJobFault = std::function<bool(FileJob)>;
void set_file_job_fault(FileJobFault fault);

// Whether the fault picks this job. Cheap while no fault is set.
bool file_job_fails(FileJob kind);

// Runs `job` on the blocking pool; nothing when it did not complete there.
// The fault is not asked: for a job the caller has already let through.
template <typename F>
asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_on_pool(F job) {
  try {
    co_return co_await runtime::run_blocking(std::move(job));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// The same, with the fault asked first on the pool's thread.
template <typename F>
asio::awaitable<std::optional<std::invoke_result_t<F&>>> run_file_job(FileJob kind, F job) {
  auto checked = [kind, job = std::move(job)]() mutable {
    if (file_job_fails(kind)) throw std::runtime_error(std::string(kBackgroundFailed));
    return job();
  };
  return run_on_pool(std::move(checked));
}

}  // namespace velkaro::daemon::transfer
