#include "daemon/transfer/file_jobs.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace velkaro::daemon::transfer {
namespace {

std::atomic<bool> armed{false};
std::mutex fault_mu;
std::shared_ptr<const FileJobFault> fault_now;

}  // namespace

void set_file_job_fault(FileJobFault fault) {
  std::lock_guard lock(fault_mu);
  fault_now = fault ? std::make_shared<const FileJobFault>(std::move(fault)) : nullptr;
  armed.store(fault_now != nullptr);
}

bool file_job_fails(FileJob kind) {
  if (!armed.load(std::memory_order_relaxed)) return false;
  std::shared_ptr<const FileJobFault> fault;
  {
    std::lock_guard lock(fault_mu);
    fault = fault_now;
  }
  return fault && (*fault)(kind);
}

}  // namespace velkaro::daemon::transfer
