#include "daemon/run_daemon_platform.hpp"

namespace velkaro::daemon {

void prepare_daemon_process() {}

void note_parent_process() {}

void spawn_exit_with_parent(runtime::TaskSet&, SharedState, EventSender, StopSender) {}

void spawn_stop_on_signal(runtime::TaskSet&, asio::any_io_executor, SharedState, EventSender,
                          StopSender) {}

}  // namespace velkaro::daemon
