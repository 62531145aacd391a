#pragma once

// The rules that a signed release carries for older versions: the policy
// built from it, the guard against an older manifest served again and what
// the followed policy makes of this version.

#include <optional>
#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::updates {

// The policy of an accepted signed release that offers `offered`.
UpdatePolicy policy_from_release(const ipc::json::Value& release, std::string_view offered);

// Whether `fresh` is older than the policy the program follows.
bool is_replayed_policy(const UpdatePolicy& fresh, const UpdatePolicy& followed);

// Sets `support` and `downloadUrl` of the status from the policy.
void apply_policy_to_status(UpdateStatus& status, const UpdatePolicy& policy);

// Whether the offered update may install without asking. Reads the
// auto-install setting from the settings file at each call.
bool should_auto_install(const UpdateStatus& status, UpdateSettingsFile& settings);

}  // namespace velkaro::ui::updates
