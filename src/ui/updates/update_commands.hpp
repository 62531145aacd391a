#pragma once

// The bodies of the page's commands that act on the update check:
// `check_for_update` runs a check at once, `set_beta_updates` switches the
// update channel and checks again on it. Both answer the status the check
// leaves; the command dispatcher sends that answer to the page.

#include <asio/awaitable.hpp>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/updates/update_check.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::updates {

// Runs one check; the status after it, or the check's failure text.
asio::awaitable<Result<UpdateStatus>> check_for_update(UpdateContext& context);

// The `enabled` argument of `set_beta_updates` from the page's argument
// object; a missing or non-boolean one is refused with the argument error.
Result<bool> read_set_beta_updates_args(const ipc::json::Value& args);

// Saves the channel, forgets the pending update, shows that, checks on the
// new channel and answers the status, also when the check failed (which it
// logs as a warning). Fails with the argument error before anything else,
// or with the save's text, in which case nothing has changed.
asio::awaitable<Result<UpdateStatus>> set_beta_updates(UpdateContext& context,
                                                       const ipc::json::Value& args);

}  // namespace velkaro::ui::updates
