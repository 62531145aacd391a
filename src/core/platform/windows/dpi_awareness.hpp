#pragma once

// Per-monitor scaling awareness (version 2) for the whole process, so that
// every rectangle and cursor position the layer reads is in physical pixels.

namespace velkaro::core::platform::windows {

// Asks for it once per process, whichever caller comes first; a refusal is
// neither reported nor retried.
void ensure_dpi_awareness();

}  // namespace velkaro::core::platform::windows
