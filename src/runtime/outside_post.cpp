#include "runtime/outside_post.hpp"

#include <asio/defer.hpp>

#if defined(__linux__)
#include <sys/eventfd.h>
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>
#endif

namespace velkaro::runtime {

namespace detail {

namespace {
// The context whose thread the calling thread is, when it is one.
thread_local const OutsidePosts* t_running = nullptr;
}  // namespace

#if defined(__linux__)

struct OutsidePosts::Wait {
  explicit Wait(asio::io_context& io, int fd) : descriptor(io, fd) {}
  asio::posix::stream_descriptor descriptor;
};

OutsidePosts::OutsidePosts(asio::io_context& io) : asio::execution_context::service(io) {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return;  // every post then goes the usual way
  wait_ = std::make_unique<Wait>(io, fd);
}

bool OutsidePosts::post(const asio::any_io_executor& ex, PostedWork& work) {
  int wake = -1;
  {
    std::lock_guard lock(mu_);
    if (closed_ || !wait_) return false;
    queued_.emplace_back(ex, std::move(work));
    if (!armed_) arm_locked();
    if (!signalled_) wake = wait_->descriptor.native_handle();
    signalled_ = true;
  }
  if (wake >= 0) {
    const eventfd_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }
  return true;
}

void OutsidePosts::arm_locked() {
  armed_ = true;
  wait_->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                               [this](const std::error_code&) { on_ready(); });
}

// On a thread of the context. The work is deferred under the lock: a new
// wait is armed only after that, so work handed over later can never reach
// its executor before work handed over earlier. Work queued after this
// arms a new wait and writes the descriptor again, so nothing is left
// behind; a write whose work was taken already only wakes a later wait for
// nothing.
void OutsidePosts::on_ready() {
  std::lock_guard lock(mu_);
  eventfd_t seen = 0;
  if (wait_) (void)!::read(wait_->descriptor.native_handle(), &seen, sizeof seen);
  for (auto& [ex, work] : queued_) asio::defer(ex, std::move(work));
  queued_.clear();
  armed_ = false;
  signalled_ = false;
}

void OutsidePosts::shutdown() {
  std::vector<std::pair<asio::any_io_executor, PostedWork>> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  dropped.swap(queued_);
  wait_.reset();
}

#else

// Elsewhere asio's post from another thread costs one wake-up already.
struct OutsidePosts::Wait {};
OutsidePosts::OutsidePosts(asio::io_context& io) : asio::execution_context::service(io) {}
bool OutsidePosts::post(const asio::any_io_executor&, PostedWork&) { return false; }
void OutsidePosts::arm_locked() {}
void OutsidePosts::on_ready() {}
void OutsidePosts::shutdown() {}

#endif

OutsidePosts::OutsidePosts(asio::execution_context& context)
    : asio::execution_context::service(context) {}

OutsidePosts::~OutsidePosts() = default;

void OutsidePosts::running_here() { t_running = this; }
bool OutsidePosts::runs_here() const { return t_running == this; }

}  // namespace detail

void run_outside_posts_here(asio::io_context& io) {
  asio::use_service<detail::OutsidePosts>(io).running_here();
}

void defer_from_any_thread(const asio::any_io_executor& ex, PostedWork work) {
  auto& context = asio::query(ex, asio::execution::context);
  if (asio::has_service<detail::OutsidePosts>(context)) {
    auto& posts = asio::use_service<detail::OutsidePosts>(context);
    if (!posts.runs_here() && posts.post(ex, work)) return;
  }
  asio::defer(ex, std::move(work));
}

}  // namespace velkaro::runtime
