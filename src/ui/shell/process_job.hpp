#pragma once

// Windows job objects, for tying a child's life to this program's: a job
// with the kill-on-job-close limit ends its processes when its last handle
// closes, which the system does when this program's process ends, however
// it ends. Linux has no job objects; there the child watches its parent
// itself, and every call here fails.

#include <cstdint>
#include <memory>

#include "runtime/result.hpp"
#include "ui/shell/child_process.hpp"

namespace velkaro::ui::shell {

// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE.
inline constexpr std::uint32_t kKillOnJobClose = 0x2000;

// An unnamed job object. Dropping it closes the handle.
class ProcessJob {
 public:
  struct Native;

  explicit ProcessJob(std::unique_ptr<Native> native);
  ProcessJob(ProcessJob&&) noexcept;
  ProcessJob& operator=(ProcessJob&&) noexcept;
  ~ProcessJob();

  Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

// A new job whose extended limits are all zero except the basic limit
// flags `limit_flags`.
Result<ProcessJob> create_process_job(std::uint32_t limit_flags);

// Rewrites the job's extended limits to the basic limit flags alone.
Result<void> set_job_limit_flags(ProcessJob& job, std::uint32_t limit_flags);

// The basic limit flags the job now carries.
Result<std::uint32_t> job_limit_flags(const ProcessJob& job);

// Puts the child into the job, by the handle it was started with.
Result<void> assign_to_job(ProcessJob& job, const ChildProcess& child);

}  // namespace velkaro::ui::shell
