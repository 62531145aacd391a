#include <windows.h>

#include <utility>

#include "ui/shell/child_process_native.hpp"
#include "ui/shell/process_job.hpp"
#include "ui/shell/system_error_text.hpp"

namespace velkaro::ui::shell {

struct ProcessJob::Native {
  HANDLE job = nullptr;
  ~Native() {
    if (job) ::CloseHandle(job);
  }
};

ProcessJob::ProcessJob(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ProcessJob::ProcessJob(ProcessJob&&) noexcept = default;
ProcessJob& ProcessJob::operator=(ProcessJob&&) noexcept = default;
ProcessJob::~ProcessJob() = default;

Result<ProcessJob> create_process_job(std::uint32_t limit_flags) {
  auto native = std::make_unique<ProcessJob::Native>();
  native->job = ::CreateJobObjectW(nullptr, nullptr);
  if (!native->job) return fail(last_system_error_text());
  ProcessJob job(std::move(native));
  if (auto set = set_job_limit_flags(job, limit_flags); !set) return fail(set.error());
  return job;
}

Result<void> set_job_limit_flags(ProcessJob& job, std::uint32_t limit_flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = limit_flags;
  if (!::SetInformationJobObject(job.native().job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return fail(last_system_error_text());
  }
  return {};
}

Result<std::uint32_t> job_limit_flags(const ProcessJob& job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!::QueryInformationJobObject(job.native().job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
    return fail(last_system_error_text());
  }
  return static_cast<std::uint32_t>(limits.BasicLimitInformation.LimitFlags);
}

Result<void> assign_to_job(ProcessJob& job, const ChildProcess& child) {
  if (!::AssignProcessToJobObject(job.native().job, child.native().process)) {
    return fail(last_system_error_text());
  }
  return {};
}

}  // namespace velkaro::ui::shell
