#pragma once

// The diagnostic text form of peer messages, for debug lines and for errors
// that quote an unexpected message:
//   SwitchTo(SwitchMessage { to_machine: MachineId(7), cursor_x: 1920, cursor_y: -40 })
// Control characters inside texts are escaped (\n, \t, \u{1b}).

#include <string>

#include "core/protocol/message.hpp"

namespace velkaro::core::protocol {

std::string diagnostic_text(const Message& message);
std::string diagnostic_text(const DataMessage& message);
std::string diagnostic_text(const ClipboardContent& content);

}  // namespace velkaro::core::protocol
