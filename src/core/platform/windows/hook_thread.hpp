#pragma once

// The thread that owns the low-level keyboard and mouse hooks, the
// raw-input window and the desktop-switch hook, and runs the message loop
// their callbacks run in. It reports what it sees on the capture queue and
// ends once `running` is cleared (checked at least every 100 ms).

#include <atomic>
#include <memory>

#include "core/platform/capture_queue.hpp"

namespace velkaro::core::platform::windows {

void run_hook_thread(CaptureSender keyboard_sender, CaptureSender mouse_sender,
                     std::shared_ptr<std::atomic<bool>> running);

}  // namespace velkaro::core::platform::windows
