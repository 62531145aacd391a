// The daemon's entry: logs its start and runs until it is interrupted.
#include <csignal>
#include <cstdio>

#include <asio/signal_set.hpp>

#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

namespace {

asio::awaitable<void> run_until_interrupted() {
  asio::signal_set signals(co_await asio::this_coro::executor, SIGINT, SIGTERM);
  co_await signals.async_wait(asio::use_awaitable);
}

}  // namespace

int main() {
  using namespace velkaro;
  if (auto ok = runtime::init_logging("info"); !ok) {
    std::fputs(ok.error().render().c_str(), stderr);
    return 1;
  }
  auto log = runtime::make_module_logger("velkaro_daemon");
  log->info("Velkaro Daemon starting...");
  runtime::Runtime rt;
  rt.block_on(run_until_interrupted());
  return 0;
}
