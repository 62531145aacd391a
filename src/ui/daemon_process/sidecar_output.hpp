#pragma once

// The daemon child's output in this program's own output, and the end of
// the child.

#include <cstdint>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "runtime/queue.hpp"
#include "ui/daemon_process/daemon_app.hpp"
#include "ui/shell/child_process.hpp"

namespace velkaro::ui::daemon_process {

// One line of the child as this program writes it: "[velkarod] " and the
// line decoded as UTF-8 (U+FFFD for each broken sequence), white space at
// its end removed, and every C0 control but the tab (escape included) shown
// as U+FFFD. The daemon's output carries names from other machines, which
// must not reach a terminal as control sequences.
std::string sidecar_output_line(std::string_view bytes);

// "Some(<code>)" or "None".
std::string exit_code_text(const shell::child_event::Terminated& end);

// Copies the child's lines to the program's output until the events end.
// At the child's end it logs "Daemon sidecar exited (code ...)" and drops
// the held child when it is still the one with `pid` (a later start stays).
asio::awaitable<void> sidecar_output_task(DaemonApp app,
                                          runtime::Receiver<shell::ChildEvent> events,
                                          std::uint32_t pid);

}  // namespace velkaro::ui::daemon_process
