// Linux has no job objects: a child started with --exit-with-parent watches
// this program itself. Nothing calls these there; they fail if something
// does.

#include <utility>

#include "ui/shell/process_job.hpp"

namespace velkaro::ui::shell {

struct ProcessJob::Native {};

namespace {
constexpr const char* kNoJobs = "job objects exist only on Windows";
}

ProcessJob::ProcessJob(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ProcessJob::ProcessJob(ProcessJob&&) noexcept = default;
ProcessJob& ProcessJob::operator=(ProcessJob&&) noexcept = default;
ProcessJob::~ProcessJob() = default;

Result<ProcessJob> create_process_job(std::uint32_t) { return fail(kNoJobs); }
Result<void> set_job_limit_flags(ProcessJob&, std::uint32_t) { return fail(kNoJobs); }
Result<std::uint32_t> job_limit_flags(const ProcessJob&) { return fail(kNoJobs); }
Result<void> assign_to_job(ProcessJob&, const ChildProcess&) { return fail(kNoJobs); }

}  // namespace velkaro::ui::shell
