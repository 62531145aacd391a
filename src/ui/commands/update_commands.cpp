#include "ui/commands/update_commands.hpp"

#include "ui/updates/update_commands.hpp"
#include "ui/updates/update_install.hpp"

namespace velkaro::ui::commands {

asio::awaitable<Result<updates::UpdateStatus>> run_check_for_update(CommandContext& ctx) {
  if (!ctx.update_context) co_return fail(kUpdatesMissingText);
  co_return co_await updates::check_for_update(*ctx.update_context);
}

asio::awaitable<Result<updates::UpdateStatus>> run_set_beta_updates(CommandContext& ctx,
                                                                    const ipc::json::Value& args) {
  if (!ctx.update_context) co_return fail(kUpdatesMissingText);
  co_return co_await updates::set_beta_updates(*ctx.update_context, args);
}

asio::awaitable<Result<void>> install_pending_update(CommandContext& ctx) {
  if (!ctx.install_context) co_return fail(kUpdatesMissingText);
  co_return co_await updates::install_update(*ctx.install_context);
}

}  // namespace velkaro::ui::commands
