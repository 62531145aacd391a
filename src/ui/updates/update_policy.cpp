#include "ui/updates/update_policy.hpp"

#include <limits>

#include "core/text/unicode_white_space.hpp"
#include "ui/updates/semver.hpp"
#include "ui/updates/signed_release.hpp"

namespace velkaro::ui::updates {

namespace json = ipc::json;

namespace {

// A string member, trimmed; none when missing, not a string or empty.
std::optional<std::string> trimmed_text(const json::Value& release, std::string_view key) {
  const auto* m = find_member(release, key);
  if (m == nullptr || m->kind() != json::Value::Kind::kString) return std::nullopt;
  const auto text = core::trim_unicode_white_space(m->as_string());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// A threshold above the offered version never enters the policy.
std::optional<std::string> threshold(const json::Value& release, std::string_view key,
                                     std::string_view offered) {
  auto text = trimmed_text(release, key);
  if (version_below(offered, text)) return std::nullopt;
  return text;
}

}  // namespace

UpdatePolicy policy_from_release(const json::Value& release, std::string_view offered) {
  UpdatePolicy policy;
  policy.force_update_below = threshold(release, "force_update_below", offered);
  policy.withdraw_below = threshold(release, "withdraw_below", offered);
  policy.download_url = trimmed_text(release, "download_url");
  policy.release = std::string(offered);
  // Only a JSON integer from 0 to the largest u64 is a signing time: the
  // reader keeps those as unsigned and everything else (negative,
  // fractional, larger) as another kind.
  if (const auto* at = find_member(release, "signed_at");
      at != nullptr && at->kind() == json::Value::Kind::kUnsigned) {
    policy.signed_at = at->as_unsigned();
  }
  return policy;
}

bool is_replayed_policy(const UpdatePolicy& fresh, const UpdatePolicy& followed) {
  if (!fresh.release || !followed.release) return false;
  const auto a = parse_semver(*fresh.release);
  const auto b = parse_semver(*followed.release);
  if (!a || !b) return false;
  const auto order = compare_semver(*a, *b);
  if (order < 0) return true;
  if (order == 0) return followed.signed_at && fresh.signed_at.value_or(0) < *followed.signed_at;
  return false;
}

void apply_policy_to_status(UpdateStatus& status, const UpdatePolicy& policy) {
  if (version_below(status.current_version, policy.withdraw_below)) {
    status.support = UpdateSupport::kWithdrawn;
  } else if (version_below(status.current_version, policy.force_update_below)) {
    status.support = UpdateSupport::kUpdateRequired;
  } else {
    status.support = UpdateSupport::kSupported;
  }
  status.download_url = policy.download_url;
}

bool should_auto_install(const UpdateStatus& status, UpdateSettingsFile& settings) {
  if (!status.available) return false;
  if (status.support == UpdateSupport::kSupported && !settings.load_auto_install_setting()) {
    return false;
  }
  const auto current = parse_semver(status.current_version);
  const auto offered = parse_semver(status.available->version);
  if (!current || !offered) return false;
  return offered->major <= current->major;
}

}  // namespace velkaro::ui::updates
