#include "daemon/run_daemon.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "daemon/control/request_handler.hpp"
#include "daemon/control/role_replay.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/display_check.hpp"
#include "daemon/instance_guard.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/machine_identity.hpp"
#include "daemon/mdns_discovery_task.hpp"
#include "daemon/network/local_addresses.hpp"
#include "daemon/open_file_limit.hpp"
#include "daemon/run_daemon_platform.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/service/roles.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/saved_layout.hpp"
#include "ipc/server/ipc_listener.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon {

namespace {

void set_up_logging(const Args& args) {
  std::string level = args.log_level;
  if (!runtime::parse_log_level(level)) level = "info";
  if (auto ok = runtime::init_logging(level); !ok) {
    std::fputs(ok.error().render().c_str(), stderr);
    std::exit(1);
  }
}

// How long the daemon's tasks get to end once it stops.
constexpr auto kStopLimit = std::chrono::seconds(5);
// How long the runtime's threads get to finish what the stopped tasks left.
constexpr auto kWindDownLimit = std::chrono::milliseconds(2000);
// The shutdown request's reply and event still leave in this time.
constexpr auto kShutdownDelay = std::chrono::milliseconds(100);

// The control endpoint; a daemon that cannot offer it ends.
asio::awaitable<void> run_control_endpoint(ipc::server::IpcServer server, StopSender stop) {
  ipc::server::IpcEndpointOptions options;  // named: see run_ipc_listener
  auto ended = co_await ipc::server::run_ipc_listener(std::move(server), std::move(options));
  if (ended) co_return;
  daemon_log().error("IPC server error: {}", ended.error().text());
  stop.try_send(DaemonEnd{1, std::nullopt});
}

// The role taken from the command line runs as a task of the daemon; its
// failure ends the daemon with that error.
asio::awaitable<void> command_line_role(service::Roles roles, Args args, StopSender stop) {
  Result<void> ended;
  if (args.server) {
    ended =
        co_await service::start_server_role(roles, args.port, service::RoleOrigin::kCommandLine);
  } else {
    ended = co_await service::start_client_role(roles, *args.connect, args.port,
                                                service::RoleOrigin::kCommandLine);
  }
  if (!ended) stop.try_send(DaemonEnd{1, std::move(ended.error())});
}

asio::awaitable<void> run_handler(ipc::server::RequestReceiver requests,
                                  std::shared_ptr<control::HandlerContext> context) {
  co_await control::run_ipc_request_handler(std::move(requests), *context);
}

}  // namespace

asio::awaitable<void> shutdown_task(StopSender stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(kShutdownDelay);
  co_await timer.async_wait(asio::use_awaitable);
  stop.try_send(DaemonEnd{});
}

namespace {

// Single instance: nullopt when another daemon of this user runs; a daemon
// that cannot tell runs without the lock.
std::optional<std::optional<InstanceLock>> take_instance_lock(spdlog::logger& log) {
  auto outcome = instance_guard();
  if (std::holds_alternative<InstanceTaken>(outcome)) {
    log.info("Another Velkaro daemon of this user is running; this one exits");
    return std::nullopt;
  }
  if (auto* error = std::get_if<Error>(&outcome)) {
    log.warn("Could not make sure that no other daemon runs: {}", error->chain_text());
    return std::optional<InstanceLock>{};
  }
  return std::optional<InstanceLock>{std::move(std::get<InstanceLock>(outcome))};
}

// Many connections at once must not run the daemon out of descriptors.
void raise_file_limit(spdlog::logger& log) {
  if (auto raised = raise_open_file_limit(); !raised) {
    log.warn("Could not raise the limit of open files: {}", raised.error().text());
  }
}

// The id of a machine that has none stored: from its name, or drawn when the
// name is not its own. Without a random source the name's id stands in, so
// that the daemon still starts; two machines without names may then clash.
std::uint64_t new_machine_id(const std::string& machine_name, bool host_unknown,
                             spdlog::logger& log) {
  if (!host_unknown) return derive_machine_id(machine_name);
  auto drawn = random_machine_id();
  if (drawn) return *drawn;
  log.error("Could not choose a random machine id, so the name's is used: {}",
            drawn.error().text());
  return derive_machine_id(machine_name);
}

// Settings, identity and topology under one write lock.
asio::awaitable<void> load_saved_state(const SharedState& state, const std::string& machine_name,
                                       bool host_unknown, spdlog::logger& log) {
  auto guard = co_await state->write();
  guard->settings = settings::load_daemon_settings();
  guard->shortcuts.send(guard->settings.shortcuts);
  guard->auto_accept = guard->settings.auto_accept;
  if (auto identity = security::load_or_create_identity(machine_name)) {
    guard->identity = std::move(*identity);
  } else {
    log.error("No key for encrypted connections, so none can be made: {}", identity.error().text());
  }
  // A stored 0 would name this machine itself on the wire, so it counts
  // as missing.
  if (!guard->settings.machine_id || *guard->settings.machine_id == 0) {
    settings::set_machine_id_setting(guard->settings,
                                     new_machine_id(machine_name, host_unknown, log));
  }
  topology::load_saved_layout(*guard);
}

// The local monitors as they are now, and the first status record.
asio::awaitable<void> publish_first_status(const SharedState& state, const StatusSnapshot& snapshot,
                                           spdlog::logger& log) {
  {
    auto guard = co_await state->write();
    if (auto refreshed = topology::refresh_local_monitors(*guard); !refreshed) {
      log.warn("Could not refresh local monitors: {}", refreshed.error().text());
    }
  }
  auto guard = co_await state->read();
  co_await refresh_status(*guard, snapshot);
}

// The tasks that run as long as the daemon does: the control endpoint, the
// watchers of the parent and of stop signals, the monitor check, discovery
// and the request handler. Gives the handler's context.
std::shared_ptr<control::HandlerContext> start_daemon_tasks(
    const std::shared_ptr<runtime::TaskSet>& daemon_tasks, asio::any_io_executor ex,
    const SharedState& state, ipc::server::IpcServer& ipc, ipc::server::RequestReceiver requests,
    const Args& args, const StopSender& stop, spdlog::logger& log) {
  daemon_tasks->spawn(
      run_control_endpoint(
          ipc::server::IpcServer{ipc.events, ipc.requests, ipc.snapshot, std::nullopt}, stop),
      "ipc listener");
  log.info("IPC server started");

  g_exit_with_parent.store(args.exit_with_parent);
  spawn_exit_with_parent(*daemon_tasks, state, ipc.events, stop);

  daemon_tasks->spawn(monitor_check_task(state, ipc.events, ipc.snapshot), "monitor check");
  if (args.mdns) {
    daemon_tasks->spawn(mdns_discovery_task(state, ipc.events, ipc.snapshot), "mdns");
  }
  auto handler = std::make_shared<control::HandlerContext>(
      control::daemon_handler_context(state, ipc.events, ipc.snapshot, args.port));
  handler->tasks = daemon_tasks;
  handler->shut_down = [stop, daemon_tasks](asio::any_io_executor) {
    daemon_tasks->spawn(shutdown_task(stop), "shutdown");
  };
  daemon_tasks->spawn(run_handler(std::move(requests), handler), "request handler");
  spawn_stop_on_signal(*daemon_tasks, ex, state, ipc.events, stop);
  return handler;
}

// The first role: the command line's, else the one saved last.
asio::awaitable<void> start_first_role(const service::Roles& roles, const Args& args,
                                       const SharedState& state, control::HandlerContext& handler,
                                       const StopSender& stop, spdlog::logger& log) {
  if (args.server || args.connect) {
    roles.tasks->spawn(command_line_role(roles, args, stop), "command-line role");
    co_return;
  }
  settings::Role saved;
  {
    auto guard = co_await state->read();
    saved = guard->settings.role;
  }
  if (settings::is_idle_role(saved)) {
    log.info("Starting in idle mode (use UI or CLI to activate)");
  } else {
    log.info("Restoring the last role: {}", settings::role_debug(saved));
    auto refused = co_await control::replay_role_request(saved, handler);
    if (refused) log.warn("Could not restore {}: {}", settings::role_debug(saved), *refused);
  }
}

// Stops every task of the daemon and waits for them, at most kStopLimit.
asio::awaitable<void> stop_daemon_tasks(runtime::TaskSet& daemon_tasks, spdlog::logger& log) {
  if (!co_await daemon_tasks.shut_down(runtime::system_clock(), kStopLimit)) {
    std::string names;
    for (const auto& name : daemon_tasks.running_names()) {
      names += names.empty() ? name : ", " + name;
    }
    log.warn("Tasks still running at shutdown: {}", names);
  }
}

}  // namespace

asio::awaitable<DaemonEnd> run_daemon(Args args) {
  note_parent_process();
  auto& log = daemon_log();
  log.info("Velkaro Daemon starting...");

  auto instance = take_instance_lock(log);
  if (!instance) co_return DaemonEnd{};
  raise_file_limit(log);

  const std::string machine_name = settle_machine_name(args);
  // Every machine whose host name cannot be read is "unknown"; hashing that
  // would give them all one id.
  const bool host_unknown = !args.name && !network::host_name();
  log.info("Machine name: {}", machine_name);

  auto created = new_daemon_state(machine_name);
  if (!created) co_return DaemonEnd{1, std::move(created.error())};
  SharedState state = share_state(std::move(*created));

  co_await load_saved_state(state, machine_name, host_unknown, log);
  // The first save is on disk before anything is served.
  auto first_save = [] { settings::flush_settings_saves(); };
  co_await runtime::run_blocking(std::move(first_save));

  ipc::server::IpcServer ipc = ipc::server::new_ipc_server();
  ipc::server::RequestReceiver requests = std::move(*ipc.request_receiver);
  ipc.request_receiver.reset();

  co_await publish_first_status(state, ipc.snapshot, log);

  // Every long-running task belongs to one set, so that the daemon can stop
  // them all and wait for them before it ends.
  auto ex = co_await asio::this_coro::executor;
  auto daemon_tasks = std::make_shared<runtime::TaskSet>(ex);
  auto [stop, stopped] = runtime::unbounded_queue<DaemonEnd>();
  auto handler =
      start_daemon_tasks(daemon_tasks, ex, state, ipc, std::move(requests), args, stop, log);

  const service::Roles roles{service::RoleContext{state, ipc.events, ipc.snapshot},
                             handler->role_bodies, daemon_tasks};
  co_await start_first_role(roles, args, state, *handler, stop, log);

  // Runs until something stops the daemon: the shutdown request, a stop
  // signal, a failed control endpoint or a failed command-line role.
  auto end = co_await stopped.receive();
  co_await stop_daemon_tasks(*daemon_tasks, log);
  log.info("Velkaro Daemon stopped");
  co_return end ? std::move(*end) : DaemonEnd{};
}

DaemonEnd daemon_main(Args args) {
  std::optional<runtime::Runtime> rt;
  try {
    rt.emplace(0, runtime::InputPath::kOwnProcessor);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::exit(1);
  }
  DaemonEnd end;
  try {
    end = rt->block_on(run_daemon(std::move(args)));
  } catch (const std::exception& e) {
    end = DaemonEnd{1, Error(std::string("the main task failed: ") + e.what())};
  }
  // The settings are written off the state's lock; the last change reaches
  // the disk before the process can end.
  settings::flush_settings_saves();
  // Every task has been stopped; the runtime's threads end once the last
  // of them (control connections closing their sockets) is done.
  if (!rt->wind_down(kWindDownLimit)) {
    // Destroying a runtime with a task still waiting inside it would tear
    // that task down from under the runtime's own services.
    if (end.error) std::fputs(end.error->render().c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(end.exit_code);
  }
  rt.reset();
  return end;
}

int daemon_entry(int argc, char** argv) {
  prepare_daemon_process();
  Args args = parse_args(argc, argv);
  set_up_logging(args);
  auto end = daemon_main(std::move(args));
  if (end.error) std::fputs(end.error->render().c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return end.exit_code;
}

}  // namespace velkaro::daemon
