#include "daemon/run_daemon.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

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
#include "daemon/daemon_state.hpp"
#include "daemon/display_check.hpp"
#include "daemon/instance_guard.hpp"
#include "daemon/network/local_addresses.hpp"
#include "daemon/security/identity.hpp"
#include "daemon/service/roles.hpp"
#include "daemon/settings_setters.hpp"
#include "daemon/status.hpp"
#include "daemon/tasks/mdns_discovery_task.hpp"
#include "daemon/topology/local_monitors.hpp"
#include "daemon/topology/saved_layout.hpp"
#include "ipc/server/ipc_listener.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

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

asio::awaitable<void> idle_forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(std::chrono::seconds(60));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Ends the process without running exit-time destructors and handlers.
// The runtime's threads are still running tasks at this point, and the
// libraries' exit handlers (OpenSSL frees its locks) would pull state from
// under them. Every log line is flushed as it is written; the lock file
// goes with the process.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The control endpoint; a daemon that cannot offer it ends at once.
asio::awaitable<void> run_control_endpoint(ipc::server::IpcServer server) {
  auto ended = co_await ipc::server::run_ipc_listener(std::move(server));
  if (ended) co_return;
  runtime::make_module_logger("velkaro_daemon")
      ->error("IPC server error: {}", ended.error().text());
  end_process(1);
}

asio::awaitable<void> run_handler(ipc::server::RequestReceiver requests,
                                  std::shared_ptr<control::HandlerContext> context) {
  co_await control::run_ipc_request_handler(std::move(requests), *context);
}

asio::awaitable<void> refresh_status_locked(const DaemonState& state,
                                            const StatusSnapshot& snapshot) {
  co_await store_status(snapshot, build_daemon_status(state));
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
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : machine_name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash == 0 ? 1 : hash;
}

std::string settle_machine_name(const Args& args) {
  if (args.name) return *args.name;
  auto host = network::host_name();
  if (!host) return "unknown";
  return host->substr(0, host->find('.'));
}

asio::awaitable<Result<void>> run_daemon(Args args) {
  auto log = runtime::make_module_logger("velkaro_daemon");
  log->info("Velkaro Daemon starting...");

  // Single instance.
  std::optional<InstanceLock> instance;
  {
    auto outcome = instance_guard();
    if (std::holds_alternative<InstanceTaken>(outcome)) {
      log->info("Another Velkaro daemon of this user is running; this one exits");
      co_return Result<void>{};
    }
    if (auto* error = std::get_if<Error>(&outcome)) {
      log->warn("Could not make sure that no other daemon runs: {}", error->chain_text());
    } else {
      instance.emplace(std::move(std::get<InstanceLock>(outcome)));
    }
  }

  const std::string machine_name = settle_machine_name(args);
  // Every machine whose host name cannot be read is "unknown"; hashing that
  // would give them all one id.
  const bool host_unknown = !args.name && !network::host_name();
  log->info("Machine name: {}", machine_name);

  auto created = new_daemon_state(machine_name);
  if (!created) co_return std::unexpected(std::move(created.error()));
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
    co_await refresh_status_locked(*guard, ipc.snapshot);
  }

  auto ex = co_await asio::this_coro::executor;
  runtime::spawn(ex,
                 run_control_endpoint(
                     ipc::server::IpcServer{ipc.events, ipc.requests, ipc.snapshot, std::nullopt}),
                 "ipc listener");
  log->info("IPC server started");

  g_exit_with_parent.store(args.exit_with_parent);

  runtime::spawn(ex, monitor_check_task(state, ipc.events, ipc.snapshot), "monitor check");
  if (args.mdns) {
    runtime::spawn(ex, tasks::mdns_discovery_task(state, ipc.events, ipc.snapshot), "mdns");
  }
  auto handler = std::make_shared<control::HandlerContext>(
      control::daemon_handler_context(state, ipc.events, ipc.snapshot, args.port));
  // The process ends from a task of its own, 100 ms later, so that the
  // reply and the shutdown event still leave.
  handler->shut_down = [](asio::any_io_executor ex) {
    runtime::spawn(ex, shutdown_task(), "shutdown");
  };
  runtime::spawn(ex, run_handler(std::move(requests), handler), "request handler");

  // The first role.
  const service::Roles roles{service::RoleContext{state, ipc.events, ipc.snapshot},
                             service::built_role_bodies(), nullptr};
  if (args.server) {
    auto served =
        co_await service::start_server_role(roles, args.port, service::RoleOrigin::kCommandLine);
    if (!served) co_return served;
    co_await idle_forever();
    co_return Result<void>{};
  }
  if (args.connect) {
    auto round = co_await service::start_client_role(roles, *args.connect, args.port,
                                                     service::RoleOrigin::kCommandLine);
    if (!round) co_return round;
    co_await idle_forever();
    co_return Result<void>{};
  }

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
  co_await idle_forever();
  co_return Result<void>{};
}

asio::awaitable<void> shutdown_task() {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(100));
  co_await timer.async_wait(asio::use_awaitable);
  // Nothing is saved or closed first.
  end_process(0);
}

Result<void> daemon_main(Args args) {
  // The runtime is stopped but never destroyed: the control endpoint, the
  // request handler and their connections still wait on it, and tearing
  // their coroutines down from a stopped io_context would wake them from
  // inside each other's locks. The process ends right after.
  runtime::Runtime* rt = nullptr;
  try {
    rt = new runtime::Runtime();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    std::exit(1);
  }
  Result<void> result;
  try {
    result = rt->block_on(run_daemon(std::move(args)));
  } catch (const std::exception& e) {
    result = fail(std::string("the main task failed: ") + e.what());
  }
  rt->stop();
  return result;
}

int daemon_entry(int argc, char** argv) {
  Args args = parse_args(argc, argv);
  set_up_logging(args);
  auto result = daemon_main(std::move(args));
  if (!result) std::fputs(result.error().render().c_str(), stderr);
  end_process(result ? 0 : 1);
}

}  // namespace velkaro::daemon
