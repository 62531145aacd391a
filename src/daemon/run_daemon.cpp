#include "daemon/run_daemon.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <fcntl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

#include <asio/posix/stream_descriptor.hpp>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "daemon/control/request_handler.hpp"
#include "daemon/control/role_replay.hpp"
#include "daemon/daemon_state.hpp"
#include "daemon/display_check.hpp"
#include "daemon/instance_guard.hpp"
#include "daemon/log_ring.hpp"
#include "daemon/mdns_discovery_task.hpp"
#include "daemon/network/local_addresses.hpp"
#include "daemon/open_file_limit.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/service/roles.hpp"
#include "daemon/settings/settings_saver.hpp"
#include "daemon/settings/settings_setters.hpp"
#include "daemon/status.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/saved_layout.hpp"
#include "ipc/server/ipc_listener.hpp"
#include "runtime/fnv1a.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task_set.hpp"

namespace velkaro::daemon {

std::atomic<bool> g_exit_with_parent{false};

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

using StopSender = runtime::Sender<DaemonEnd>;

// The control endpoint; a daemon that cannot offer it ends.
asio::awaitable<void> run_control_endpoint(ipc::server::IpcServer server, StopSender stop) {
  ipc::server::IpcEndpointOptions options;  // named: see run_ipc_listener
  auto ended = co_await ipc::server::run_ipc_listener(std::move(server), std::move(options));
  if (ended) co_return;
  runtime::make_module_logger("velkaro_daemon")
      ->error("IPC server error: {}", ended.error().text());
  stop.try_send(DaemonEnd{1, std::nullopt});
}

// Waits so that the reply to the shutdown request and the shutdown event
// still reach the desktop program, then stops the daemon.
asio::awaitable<void> shutdown_task(StopSender stop) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(kShutdownDelay);
  co_await timer.async_wait(asio::use_awaitable);
  stop.try_send(DaemonEnd{});
}

#ifndef _WIN32
// Ctrl-C and SIGTERM end the daemon the same way: the desktop program is
// told, as for the shutdown request, and the daemon stops in order.
// The signals are caught from the moment `signals` was made.
asio::awaitable<void> stop_on_signal(std::shared_ptr<asio::signal_set> signals, SharedState state,
                                     EventSender events, StopSender stop) {
  co_await signals->async_wait(asio::use_awaitable);
  runtime::make_module_logger("velkaro_daemon")->info("Asked by the system to stop");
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
// Windows needs none of this: a job object ends the daemon there.
asio::awaitable<void> exit_with_parent(SharedState state, EventSender events, StopSender stop) {
  const int fd = ::fcntl(parent_pidfd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) co_return;
  asio::posix::stream_descriptor parent(co_await asio::this_coro::executor, fd);
  co_await parent.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
  auto log = runtime::make_module_logger("velkaro_daemon");
  if (!g_exit_with_parent.load()) {
    log->info("The program that started the daemon has ended; the daemon stays");
    co_return;
  }
  log->info("The program that started the daemon has ended; the daemon stops with it");
  co_await push_daemon_log(state, events, "info", "Server", "The daemon is shutting down");
  events.send(ipc::messages::event::Shutdown{});
  co_await shutdown_task(std::move(stop));
}
#endif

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

std::uint64_t random_machine_id() {
  for (;;) {
    std::uint64_t id = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&id);
#ifdef _WIN32
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, sizeof id, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      continue;
    }
#else
    std::size_t got = 0;
    while (got < sizeof id) {
      const auto n = ::getrandom(bytes + got, sizeof id - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
    }
#endif
    if (id != 0) return id;
  }
}

std::uint64_t derive_machine_id(std::string_view machine_name) {
  return runtime::nonzero_fnv1a_64(machine_name);
}

std::string settle_machine_name(const Args& args) {
  if (args.name) return *args.name;
  auto host = network::host_name();
  if (!host) return "unknown";
  return host->substr(0, host->find('.'));
}

asio::awaitable<DaemonEnd> run_daemon(Args args) {
#ifndef _WIN32
  (void)parent_pidfd();
#endif
  auto log = runtime::make_module_logger("velkaro_daemon");
  log->info("Velkaro Daemon starting...");

  // Single instance.
  std::optional<InstanceLock> instance;
  {
    auto outcome = instance_guard();
    if (std::holds_alternative<InstanceTaken>(outcome)) {
      log->info("Another Velkaro daemon of this user is running; this one exits");
      co_return DaemonEnd{};
    }
    if (auto* error = std::get_if<Error>(&outcome)) {
      log->warn("Could not make sure that no other daemon runs: {}", error->chain_text());
    } else {
      instance.emplace(std::move(std::get<InstanceLock>(outcome)));
    }
  }

#ifndef _WIN32
  // Many connections at once must not run the daemon out of descriptors.
  if (auto raised = raise_open_file_limit(); !raised) {
    log->warn("Could not raise the limit of open files: {}", raised.error().text());
  }
#endif

  const std::string machine_name = settle_machine_name(args);
  // Every machine whose host name cannot be read is "unknown"; hashing that
  // would give them all one id.
  const bool host_unknown = !args.name && !network::host_name();
  log->info("Machine name: {}", machine_name);

  auto created = new_daemon_state(machine_name);
  if (!created) co_return DaemonEnd{1, std::move(created.error())};
  SharedState state = share_state(std::move(*created));

  // Settings, identity and topology under one write lock.
  {
    auto guard = co_await state->write();
    guard->settings = load_daemon_settings();
    guard->shortcuts.send(guard->settings.shortcuts);
    guard->auto_accept = guard->settings.auto_accept;
    if (auto identity = security::load_or_create_identity(machine_name)) {
      guard->identity = std::move(*identity);
    } else {
      log->error("No key for encrypted connections, so none can be made: {}",
                 identity.error().text());
    }
    // A stored 0 would name this machine itself on the wire, so it counts
    // as missing.
    if (!guard->settings.machine_id || *guard->settings.machine_id == 0) {
      set_machine_id_setting(guard->settings,
                             host_unknown ? random_machine_id() : derive_machine_id(machine_name));
    }
    load_saved_layout(*guard);
  }
  // The first save is on disk before anything is served.
  auto first_save = [] { flush_settings_saves(); };
  co_await runtime::run_blocking(std::move(first_save));

  ipc::server::IpcServer ipc = ipc::server::new_ipc_server();
  ipc::server::RequestReceiver requests = std::move(*ipc.request_receiver);
  ipc.request_receiver.reset();

  {
    auto guard = co_await state->write();
    if (auto refreshed = refresh_local_monitors(*guard); !refreshed) {
      log->warn("Could not refresh local monitors: {}", refreshed.error().text());
    }
  }

  {
    auto guard = co_await state->read();
    co_await refresh_status(*guard, ipc.snapshot);
  }

  // Every long-running task belongs to one set, so that the daemon can stop
  // them all and wait for them before it ends.
  auto ex = co_await asio::this_coro::executor;
  auto daemon_tasks = std::make_shared<runtime::TaskSet>(ex);
  auto [stop, stopped] = runtime::unbounded_queue<DaemonEnd>();

  daemon_tasks->spawn(
      run_control_endpoint(
          ipc::server::IpcServer{ipc.events, ipc.requests, ipc.snapshot, std::nullopt}, stop),
      "ipc listener");
  log->info("IPC server started");

  g_exit_with_parent.store(args.exit_with_parent);
#ifndef _WIN32
  daemon_tasks->spawn(exit_with_parent(state, ipc.events, stop), "exit with parent");
#endif

  daemon_tasks->spawn(monitor_check_task(state, ipc.events, ipc.snapshot), "monitor check");
  if (args.mdns) {
    daemon_tasks->spawn(tasks::mdns_discovery_task(state, ipc.events, ipc.snapshot), "mdns");
  }
  auto handler = std::make_shared<control::HandlerContext>(
      control::daemon_handler_context(state, ipc.events, ipc.snapshot, args.port));
  handler->tasks = daemon_tasks;
  handler->shut_down = [stop, daemon_tasks](asio::any_io_executor) {
    daemon_tasks->spawn(shutdown_task(stop), "shutdown");
  };
  daemon_tasks->spawn(run_handler(std::move(requests), handler), "request handler");
#ifndef _WIN32
  daemon_tasks->spawn(stop_on_signal(std::make_shared<asio::signal_set>(ex, SIGINT, SIGTERM), state,
                                     ipc.events, stop),
                      "stop signals");
#endif

  // The first role.
  const service::Roles roles{service::RoleContext{state, ipc.events, ipc.snapshot},
                             handler->role_bodies, daemon_tasks};
  if (args.server || args.connect) {
    daemon_tasks->spawn(command_line_role(roles, args, stop), "command-line role");
  } else {
    Role saved;
    {
      auto guard = co_await state->read();
      saved = guard->settings.role;
    }
    if (is_idle_role(saved)) {
      log->info("Starting in idle mode (use UI or CLI to activate)");
    } else {
      log->info("Restoring the last role: {}", role_debug(saved));
      auto refused = co_await control::replay_role_request(saved, *handler);
      if (refused) log->warn("Could not restore {}: {}", role_debug(saved), *refused);
    }
  }

  // Runs until something stops the daemon: the shutdown request, a stop
  // signal, a failed control endpoint or a failed command-line role.
  auto end = co_await stopped.receive();
  if (!co_await daemon_tasks->shut_down(runtime::system_clock(), kStopLimit)) {
    std::string names;
    for (const auto& name : daemon_tasks->running_names()) {
      names += names.empty() ? name : ", " + name;
    }
    log->warn("Tasks still running at shutdown: {}", names);
  }
  log->info("Velkaro Daemon stopped");
  co_return end ? std::move(*end) : DaemonEnd{};
}

DaemonEnd daemon_main(Args args) {
  std::optional<runtime::Runtime> rt;
  try {
    rt.emplace();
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
  flush_settings_saves();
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
#ifndef _WIN32
  // A daemon that runs on after the program reading its output has gone
  // must not die of its next log line; failed writes are dropped.
  std::signal(SIGPIPE, SIG_IGN);
  (void)parent_pidfd();
#endif
  Args args = parse_args(argc, argv);
  set_up_logging(args);
  auto end = daemon_main(std::move(args));
  if (end.error) std::fputs(end.error->render().c_str(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  return end.exit_code;
}

}  // namespace velkaro::daemon
