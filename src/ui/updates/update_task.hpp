#pragma once

// The update task: a first check 20 seconds after the program starts, then
// one every six hours, counted from the end of each pass; after a check that
// found an update it installs it when the rules allow it without the user.

#include <chrono>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "runtime/result.hpp"
#include "ui/updates/update_check.hpp"

namespace velkaro::ui::updates {

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{20};
inline constexpr std::chrono::seconds kUpdateCheckPause{21600};

// Installs the pending update: ends the program once the installer has
// started, otherwise returns the failure text. Without one the task only
// checks.
using InstallPendingUpdate = std::function<asio::awaitable<Result<void>>()>;

// The task itself; it never returns. Its waits run on `context.clock`.
asio::awaitable<void> update_task(std::shared_ptr<UpdateContext> context,
                                  InstallPendingUpdate install);

// Starts the task on `executor` and returns at once; nothing can stop it
// afterwards. Starts nothing, and returns false, when the build has no
// stable feed.
bool spawn_update_task(const asio::any_io_executor& executor,
                       std::shared_ptr<UpdateContext> context, InstallPendingUpdate install);

}  // namespace velkaro::ui::updates
