#include "ui/updates/update_task.hpp"

#include <utility>

#include "runtime/runtime.hpp"
#include "ui/updates/update_log.hpp"
#include "ui/updates/update_policy.hpp"
#include "ui/updates/update_source.hpp"

namespace velkaro::ui::updates {

asio::awaitable<void> update_task(std::shared_ptr<UpdateContext> context,
                                  InstallPendingUpdate install) {
  UpdateContext& c = *context;
  co_await c.clock.sleep_for(kFirstUpdateCheckDelay);
  for (;;) {
    auto found = co_await check_for_updates(c);
    if (!found) {
      update_log().error("{}", found.error().text());
    } else if (*found && install &&
               should_auto_install(current_update_status(c.updates), c.settings)) {
      if (auto installed = co_await install(); !installed) {
        update_log().error("{}", installed.error().text());
      }
    }
    co_await c.clock.sleep_for(kUpdateCheckPause);
  }
}

bool spawn_update_task(const asio::any_io_executor& executor,
                       std::shared_ptr<UpdateContext> context, InstallPendingUpdate install) {
  if (!stable_feed_address(context->base_address)) return false;
  runtime::spawn(executor, update_task(std::move(context), std::move(install)), "update task");
  return true;
}

}  // namespace velkaro::ui::updates
