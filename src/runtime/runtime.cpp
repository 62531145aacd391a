#include "runtime/runtime.hpp"

#include <asio/detached.hpp>

#if defined(__linux__)
#include <sched.h>
#endif

#include "runtime/logging.hpp"
#include "runtime/outside_post.hpp"
#include "runtime/thread_name.hpp"

namespace velkaro::runtime {

namespace {
// The processors this process may run on: all of them unless it was
// started on a few (taskset, a container's cpuset). Threads beyond those
// only take turns on the same processors, and every hand-over of work
// between two of them then waits for the scheduler.
unsigned usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

spdlog::logger& runtime_log() {
  static auto logger = make_module_logger("velkaro::runtime");
  return *logger;
}
}  // namespace

Runtime::Runtime(unsigned threads) : work_(asio::make_work_guard(io_)) {
  if (threads == 0) threads = usable_processors();
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      name_this_thread("runtime");
      run_outside_posts_here(io_);
      io_.run();
    });
  }
}

Runtime::~Runtime() {
  stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // A blocking job still running posts its completion here when it ends;
  // the context must outlive that post. A job that is stuck is not waited
  // for without end.
  asio::use_service<detail::BlockingJobs>(io_).wait_idle(std::chrono::seconds(5));
}

bool Runtime::wind_down(std::chrono::milliseconds limit) {
  // Without the guard, each thread's run() returns once no work is left:
  // every spawned task counts as work until it ends.
  work_.reset();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!io_.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const bool ended = io_.stopped();
  stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  return ended;
}

void Runtime::stop() {
  work_.reset();
  io_.stop();
}

void spawn(asio::any_io_executor ex, asio::awaitable<void> task, std::string name) {
  asio::co_spawn(asio::make_strand(ex), std::move(task),
                 [name = std::move(name)](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const asio::system_error& err) {
                     if (err.code() == asio::error::operation_aborted) return;
                     runtime_log().error("Task {} failed: {}", name, err.what());
                   } catch (const std::exception& err) {
                     runtime_log().error("Task {} failed: {}", name, err.what());
                   } catch (...) {
                     runtime_log().error("Task {} failed", name);
                   }
                 });
}

asio::thread_pool& blocking_pool() {
  // Sized by the processors the process may run on, as the runtime is:
  // more threads than those only wait for each other's turns.
  static asio::thread_pool pool(std::max(4u, usable_processors()));
  return pool;
}

}  // namespace velkaro::runtime
