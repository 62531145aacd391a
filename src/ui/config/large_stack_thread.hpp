#pragma once

// Runs one piece of work on a thread of its own with a stack of a given size,
// and waits for it. For work whose depth the calling thread's stack may not
// hold (the main thread's stack is the system's choice, 1 MiB on Windows).

#include <cstddef>
#include <functional>

#include "runtime/result.hpp"

namespace velkaro::ui::config {

// Fails when the thread cannot be made, or when the work throws; the work's
// own result travels through what it captures.
Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace velkaro::ui::config
