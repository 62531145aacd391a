#include "runtime/runtime.hpp"

#include <asio/detached.hpp>

#include "runtime/logging.hpp"
#include "runtime/outside_post.hpp"
#include "runtime/thread_name.hpp"
#include "runtime/thread_priority.hpp"

namespace velkaro::runtime {

namespace {
// The processors this process may run on: all of them unless it was
// started on a few (taskset, a container's cpuset). Threads beyond those
// only take turns on the same processors, and every hand-over of work
// between two of them then waits for the scheduler.
unsigned usable_processors() {
  if (const auto n = processors_of_this_thread().size(); n > 0) return static_cast<unsigned>(n);
  return std::max(1u, std::thread::hardware_concurrency());
}

spdlog::logger& runtime_log() {
  static auto logger = make_module_logger("velkaro::runtime");
  return *logger;
}

// Tells, from a runtime's context, where its input path runs.
class InputPathOf final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  explicit InputPathOf(asio::execution_context& ctx, asio::io_context* input = nullptr)
      : service(ctx), input(input) {}
  asio::io_context* input;

 private:
  void shutdown() override {}
};
}  // namespace

Runtime::Runtime(unsigned threads, InputPath input) : work_(asio::make_work_guard(io_)) {
  if (input == InputPath::kOwnProcessor) {
    kept_for_input_.emplace();
    if (const auto kept = kept_for_input_->processor()) {
      runtime_log().debug("Processor {} is kept for input; the other threads run on the rest",
                          *kept);
    }
    // The blocking pool's threads are made here, on the processors left:
    // made first by the input thread, they could start on its processor
    // where thread creation does not take the default attributes (as under
    // the thread sanitizer).
    (void)blocking_pool();
  }
  if (input != InputPath::kShared) {
    // One thread only runs it: asio then hands every handler on to the
    // same thread without waking another.
    input_io_ = std::make_unique<asio::io_context>(1);
    input_work_.emplace(asio::make_work_guard(*input_io_));
    asio::make_service<InputPathOf>(io_, input_io_.get());
    input_thread_ = std::thread([this] {
      name_this_thread("input");
      // It reads, injects and answers while copies keep other threads busy.
      run_this_thread_promptly();
      input_io_->run();
    });
  }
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
  join_input_thread();
  // A blocking job still running posts its completion here when it ends;
  // the context must outlive that post. A job that is stuck is not waited
  // for without end.
  asio::use_service<detail::BlockingJobs>(io_).wait_idle(std::chrono::seconds(5));
  if (input_io_) {
    asio::use_service<detail::BlockingJobs>(*input_io_).wait_idle(std::chrono::seconds(5));
  }
}

void Runtime::join_input_thread() {
  if (input_thread_.joinable()) input_thread_.join();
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
  // A task of the input path is awaited by a task of io_, so with io_'s
  // tasks ended the input thread has nothing of theirs left either.
  join_input_thread();
  return ended;
}

void Runtime::stop() {
  work_.reset();
  io_.stop();
  if (input_io_) {
    input_work_.reset();
    input_io_->stop();
  }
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

asio::any_io_executor input_executor_of(const asio::any_io_executor& ex) {
  auto& context = asio::query(ex, asio::execution::context);
  if (asio::has_service<InputPathOf>(context)) {
    if (auto* input = asio::use_service<InputPathOf>(context).input) return input->get_executor();
  }
  return ex;
}

asio::thread_pool& blocking_pool() {
  // Sized by the processors the process may run on, as the runtime is:
  // more threads than those only wait for each other's turns.
  static asio::thread_pool pool(std::max(4u, usable_processors()));
  return pool;
}

}  // namespace velkaro::runtime
