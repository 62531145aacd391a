#pragma once
// The update commands' bodies as the dispatcher reaches them: the check and
// the beta switch of the update code when the context has them, and the
// install of the pending update when it has the install's reach. Without
// them each fails with "Updates are not part of this build".

#include <asio/awaitable.hpp>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/commands/command_context.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::commands {

inline constexpr const char* kUpdatesMissingText = "Updates are not part of this build";

asio::awaitable<Result<updates::UpdateStatus>> run_check_for_update(CommandContext& ctx);
asio::awaitable<Result<updates::UpdateStatus>> run_set_beta_updates(CommandContext& ctx,
                                                                    const ipc::json::Value& args);
asio::awaitable<Result<void>> install_pending_update(CommandContext& ctx);

}  // namespace velkaro::ui::commands
