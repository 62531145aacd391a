#pragma once
// Making chosen file jobs of copies fail as jobs that end abnormally on the
// blocking pool, for as long as the guard lives.

#include <atomic>
#include <memory>

#include "daemon/transfer/file_jobs.hpp"

namespace velkaro::testing {

// Fails the `nth` job (counted from 1) of kind `kind`, and with `and_after`
// every later one of that kind too.
class FileJobFaultGuard {
 public:
  FileJobFaultGuard(daemon::transfer::FileJob kind, int nth, bool and_after = false) {
    daemon::transfer::set_file_job_fault(
        [kind, nth, and_after, seen = seen_](daemon::transfer::FileJob job) {
          if (job != kind) return false;
          const int n = ++*seen;
          return n == nth || (and_after && n > nth);
        });
  }
  ~FileJobFaultGuard() { daemon::transfer::set_file_job_fault({}); }
  FileJobFaultGuard(const FileJobFaultGuard&) = delete;
  FileJobFaultGuard& operator=(const FileJobFaultGuard&) = delete;

  // How many jobs of the kind were asked about so far.
  int seen() const { return seen_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> seen_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace velkaro::testing
