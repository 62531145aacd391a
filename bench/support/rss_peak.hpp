#pragma once

// The growth of the process's resident memory while something runs: a
// thread samples it every 5 ms from the moment the watch is made, and the
// highest sample less the first is the growth.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

namespace velkaro::bench {

inline double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

class RssPeak {
 public:
  RssPeak() : start_(resident_mib()), peak_(start_) {
    sampler_ = std::thread([this] {
      while (!stop_.load()) {
        const double now = resident_mib();
        double seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~RssPeak() { stop(); }
  RssPeak(const RssPeak&) = delete;
  RssPeak& operator=(const RssPeak&) = delete;

  // Stops sampling and gives the growth in MiB.
  double stop() {
    if (sampler_.joinable()) {
      stop_.store(true);
      sampler_.join();
    }
    return std::max(0.0, peak_.load() - start_);
  }

 private:
  double start_;
  std::atomic<double> peak_;
  std::atomic<bool> stop_{false};
  std::thread sampler_;
};

}  // namespace velkaro::bench
