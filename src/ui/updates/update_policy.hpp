#pragma once

// The rules that a signed release carries for older versions: the policy
// built from it, the guard against an older manifest served again, what the
// followed policy makes of this version, and the actions that follow from it.

#include <optional>
#include <string>
#include <string_view>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/updates/update_records.hpp"
#include "ui/updates/update_shell.hpp"

namespace velkaro::ui::updates {

class Updates;

// The policy of an accepted signed release that offers `offered`.
UpdatePolicy policy_from_release(const ipc::json::Value& release, std::string_view offered);

// Whether `fresh` is older than the policy the program follows.
bool is_replayed_policy(const UpdatePolicy& fresh, const UpdatePolicy& followed);

// Sets `support` and `downloadUrl` of the status from the policy.
void apply_policy_to_status(UpdateStatus& status, const UpdatePolicy& policy);

// Whether the offered update may install without asking. Reads the
// auto-install setting from the settings file at each call.
bool should_auto_install(const UpdateStatus& status, UpdateSettingsFile& settings);

// The refusal of a daemon start while this version is withdrawn; none when
// no update state exists yet or the version is not withdrawn.
std::optional<std::string> withdrawn_error(const Updates* updates);

// Opens the download page that the followed rules name, if it is an https
// address.
Result<void> resolve_download_page(const Updates& updates, AddressOpener& opener);

}  // namespace velkaro::ui::updates
