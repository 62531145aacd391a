#include "ui/updates/update_commands.hpp"

#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_log.hpp"

namespace velkaro::ui::updates {

namespace {

namespace json = ipc::json;

}  // namespace

asio::awaitable<Result<UpdateStatus>> check_for_update(UpdateContext& c) {
  auto checked = co_await run_update_check(c);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  co_return current_update_status(c.updates);
}

Result<bool> read_set_beta_updates_args(const json::Value& args) {
  const json::Value* enabled =
      args.kind() == json::Value::Kind::kObject ? find_member(args, "enabled") : nullptr;
  if (enabled == nullptr) {
    return fail("invalid args `enabled` for command `set_beta_updates`: missing required key");
  }
  if (enabled->kind() != json::Value::Kind::kBool) {
    return fail("invalid args `enabled` for command `set_beta_updates`: expected a boolean");
  }
  return enabled->as_bool();
}

asio::awaitable<Result<UpdateStatus>> set_beta_updates(UpdateContext& c, const json::Value& args) {
  auto enabled = read_set_beta_updates_args(args);
  if (!enabled) co_return std::unexpected(std::move(enabled.error()));
  if (auto saved = c.settings.save_beta_updates_setting(*enabled); !saved) {
    co_return std::unexpected(std::move(saved.error()));
  }
  c.updates.set_pending_update(std::nullopt);
  (void)emit_update_status(c.updates, c.pages, change::OfferCleared{});
  if (auto checked = co_await run_update_check(c); !checked) {
    update_log().warn("{}", checked.error().text());
  }
  co_return current_update_status(c.updates);
}

}  // namespace velkaro::ui::updates
