#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <utility>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/signal_set.hpp>
#include <asio/this_coro.hpp>

#include "daemon/daemon_log.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/machine_identity.hpp"
#include "daemon/run_daemon_platform.hpp"
#include "runtime/logging.hpp"

namespace velkaro::daemon {

namespace {

// Ctrl-C and SIGTERM end the daemon the same way: the desktop program is
// told, as for the shutdown request, and the daemon stops in order.
// The signals are caught from the moment `signals` was made.
asio::awaitable<void> stop_on_signal(std::shared_ptr<asio::signal_set> signals, SharedState state,
                                     EventSender events, StopSender stop) {
  co_await signals->async_wait(asio::use_awaitable);
  daemon_log().info("Asked by the system to stop");
  co_await push_daemon_log(state, events, "info", "Server", "The daemon is shutting down");
  events.send(ipc::messages::event::Shutdown{});
  // As for the shutdown request, the event still leaves before the
  // connections are stopped.
  co_await shutdown_task(std::move(stop));
}

// The process that started this daemon, as a pidfd taken once, as early as
// possible: a parent that ends before it is taken cannot be watched any
// more (getppid() then names whoever adopted the daemon). -1 when the
// system has no pidfds.
int parent_pidfd() {
  static const int fd = static_cast<int>(::syscall(SYS_pidfd_open, ::getppid(), 0));
  return fd;
}

// Ends the daemon as the shutdown request does once the process that
// started it has ended, however it ended, if exit-with-parent is on then.
asio::awaitable<void> exit_with_parent(SharedState state, EventSender events, StopSender stop) {
  const int fd = ::fcntl(parent_pidfd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) co_return;
  asio::posix::stream_descriptor parent(co_await asio::this_coro::executor, fd);
  co_await parent.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
  auto& log = daemon_log();
  if (!g_exit_with_parent.load()) {
    log.info("The program that started the daemon has ended; the daemon stays");
    co_return;
  }
  log.info("The program that started the daemon has ended; the daemon stops with it");
  co_await push_daemon_log(state, events, "info", "Server", "The daemon is shutting down");
  events.send(ipc::messages::event::Shutdown{});
  co_await shutdown_task(std::move(stop));
}

}  // namespace

void prepare_daemon_process() {
  std::signal(SIGPIPE, SIG_IGN);
  note_parent_process();
}

void note_parent_process() { (void)parent_pidfd(); }

void spawn_exit_with_parent(runtime::TaskSet& tasks, SharedState state, EventSender events,
                            StopSender stop) {
  tasks.spawn(exit_with_parent(std::move(state), std::move(events), std::move(stop)),
              "exit with parent");
}

void spawn_stop_on_signal(runtime::TaskSet& tasks, asio::any_io_executor ex, SharedState state,
                          EventSender events, StopSender stop) {
  tasks.spawn(stop_on_signal(std::make_shared<asio::signal_set>(ex, SIGINT, SIGTERM),
                             std::move(state), std::move(events), std::move(stop)),
              "stop signals");
}

}  // namespace velkaro::daemon
