#pragma once

// The console interrupt. On Linux SIGINT and SIGTERM are taken by a thread
// of their own (sigwait), so that the handler may do anything.

#include <functional>

#include "runtime/result.hpp"

namespace velkaro::ui {

// Keeps SIGINT and SIGTERM from every thread made after this call, so that
// only the interrupt thread receives them. Called first thing in `main`.
void block_interrupt_signals();

// Starts the thread that runs `on_interrupt` when either signal arrives;
// the handler ends the process. Replaces nothing earlier: it is called once.
Result<void> install_interrupt_handler(std::function<void()> on_interrupt);

}  // namespace velkaro::ui
