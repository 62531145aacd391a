#include <windows.h>

#include <utility>

#include "ui/interrupt.hpp"
#include "ui/shell/system_error_text.hpp"

namespace velkaro::ui {

namespace {

// Set once, before the handler is installed; read on the system's handler
// thread.
std::function<void()>& interrupt_action() {
  static std::function<void()> action;
  return action;
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (interrupt_action()) interrupt_action()();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// The system runs console handlers on a thread of its own: nothing to block.
void block_interrupt_signals() {}

Result<void> install_interrupt_handler(std::function<void()> on_interrupt) {
  interrupt_action() = std::move(on_interrupt);
  if (!::SetConsoleCtrlHandler(&on_console_event, TRUE)) {
    return fail(shell::last_system_error_text());
  }
  return {};
}

}  // namespace velkaro::ui
