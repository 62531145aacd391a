#pragma once

// The records of the update state: the status the web page shows, whether
// this version is supported, and the rules of the last accepted release.

#include <cstdint>
#include <optional>
#include <string>

#include "ipc/json/record.hpp"

namespace velkaro::ui::updates {

enum class UpdateSupport : std::uint8_t { kSupported = 0, kUpdateRequired = 1, kWithdrawn = 2 };

// The update that a check found: its version and release notes.
struct UpdateOffer {
  std::string version;
  std::optional<std::string> notes;
  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

struct UpdateStatus {
  std::string current_version;
  bool enabled = false;
  bool beta_available = false;
  bool checking = false;
  bool installing = false;
  std::optional<UpdateOffer> available;
  std::optional<std::uint64_t> last_checked;
  std::optional<std::string> error;
  UpdateSupport support = UpdateSupport::kSupported;
  std::optional<std::string> download_url;
  friend bool operator==(const UpdateStatus&, const UpdateStatus&) = default;
};

// Every member optional; absent is none, never an empty text.
struct UpdatePolicy {
  std::optional<std::string> force_update_below;
  std::optional<std::string> withdraw_below;
  std::optional<std::string> download_url;
  std::optional<std::string> release;
  std::optional<std::uint64_t> signed_at;
  friend bool operator==(const UpdatePolicy&, const UpdatePolicy&) = default;
};

// The compact JSON forms: the status with its ten members in order, the
// policy with its five.
std::string update_status_json(const UpdateStatus& status);
std::string update_policy_json(const UpdatePolicy& policy);

}  // namespace velkaro::ui::updates

namespace velkaro::ipc::json {

template <>
struct Codec<ui::updates::UpdateSupport> {
  static Result<ui::updates::UpdateSupport> from_value(const Value& v);
  static void write(Writer& w, ui::updates::UpdateSupport support);
};

// [version, notes or null]
template <>
struct Codec<ui::updates::UpdateOffer> {
  static Result<ui::updates::UpdateOffer> from_value(const Value& v);
  static void write(Writer& w, const ui::updates::UpdateOffer& offer);
};

template <>
struct RecordTraits<ui::updates::UpdateStatus> {
  using R = ui::updates::UpdateStatus;
  static constexpr std::string_view kExpected = "struct UpdateStatus";
  static constexpr auto kFields = std::tuple{required("currentVersion", &R::current_version),
                                             required("enabled", &R::enabled),
                                             required("betaAvailable", &R::beta_available),
                                             required("checking", &R::checking),
                                             required("installing", &R::installing),
                                             optional("available", &R::available),
                                             optional("lastChecked", &R::last_checked),
                                             optional("error", &R::error),
                                             required("support", &R::support),
                                             optional("downloadUrl", &R::download_url)};
};

// Also the nested `updatePolicy` of the desktop settings file, where a
// missing member reads as none and an unknown one is skipped.
template <>
struct RecordTraits<ui::updates::UpdatePolicy> {
  using R = ui::updates::UpdatePolicy;
  static constexpr std::string_view kExpected = "struct UpdatePolicy";
  static constexpr auto kFields = std::tuple{
      optional("forceUpdateBelow", &R::force_update_below),
      optional("withdrawBelow", &R::withdraw_below), optional("downloadUrl", &R::download_url),
      optional("release", &R::release), optional("signedAt", &R::signed_at)};
};

}  // namespace velkaro::ipc::json
