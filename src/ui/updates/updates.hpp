#pragma once

// The update state of one program run: the update offer that the last check
// accepted, the status that the web page shows and the rules the program
// follows. Each has a lock of its own, held only while its record is copied
// or changed, never two at once and never across a wait.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ipc/json/value.hpp"
#include "runtime/result.hpp"
#include "ui/shell/page_event_sink.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::updates {

// An accepted update offer as the updater facility describes it.
struct PendingUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string download_url;
  std::string signature;
  ipc::json::Value manifest;
  friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

class Updates {
 public:
  Updates(UpdateStatus status, UpdatePolicy policy)
      : status_(std::move(status)), policy_(std::move(policy)) {}
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  UpdateStatus status() const {
    std::lock_guard lock(status_mutex_);
    return status_;
  }
  // Applies `change` to the status under its lock and returns a copy of the
  // result. `change` must not wait or call out.
  template <typename F>
  UpdateStatus change_status(F&& change) {
    std::lock_guard lock(status_mutex_);
    change(status_);
    return status_;
  }

  UpdatePolicy policy() const {
    std::lock_guard lock(policy_mutex_);
    return policy_;
  }
  void set_policy(UpdatePolicy policy) {
    std::lock_guard lock(policy_mutex_);
    policy_ = std::move(policy);
  }
  // Replaces the policy with `fresh` unless `fresh` is older than the policy
  // in force at this moment, testing and replacing in one step under the
  // lock, so that a check which ends late never puts back older rules.
  // True when it replaced the policy.
  bool replace_policy_unless_replayed(UpdatePolicy fresh);

  std::optional<PendingUpdate> pending_update() const {
    std::lock_guard lock(pending_mutex_);
    return pending_update_;
  }
  void set_pending_update(std::optional<PendingUpdate> update) {
    std::lock_guard lock(pending_mutex_);
    pending_update_ = std::move(update);
  }

  // Claims the one install of this run: false while another holds it.
  bool begin_install() { return !install_running_.exchange(true); }
  void end_install() { install_running_.store(false); }

 private:
  std::atomic<bool> install_running_{false};
  mutable std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_update_;
  mutable std::mutex status_mutex_;
  UpdateStatus status_;
  mutable std::mutex policy_mutex_;
  UpdatePolicy policy_;
};

// The update state at start: `enabled` and `betaAvailable` from whether the
// feed addresses can be formed from `base_address`, the stored policy in
// force at once.
std::unique_ptr<Updates> new_update_state(std::string current_version,
                                          const UpdatePolicy& stored_policy,
                                          std::string_view base_address);

// A copy of the whole status.
UpdateStatus current_update_status(const Updates& updates);

// When a check ended, as `lastChecked` shows it: whole seconds since
// 1970-01-01 00:00 UTC, fractions dropped; none while the clock stands
// before 1970.
std::optional<std::uint64_t> check_time(std::chrono::system_clock::time_point now);

// The changes of the status, each with what it carries.
namespace change {
struct CheckStarted {};
struct UpdateFound {
  UpdateOffer offer;
  std::optional<std::uint64_t> time;
  UpdatePolicy policy;
};
struct NoUpdate {
  std::optional<std::uint64_t> time;
};
struct CheckRefused {
  std::optional<std::uint64_t> time;
  std::string text;
};
struct CheckFailed {
  std::optional<std::uint64_t> time;
  std::string text;
};
struct InstallStarted {};
struct InstallFailed {
  std::string text;
};
struct OfferCleared {};
// The rules in force set `support` and `downloadUrl` again, after a check
// whose older rules were not taken had shown its own.
struct PolicyKept {
  UpdatePolicy policy;
};
}  // namespace change

using UpdateChange = std::variant<change::CheckStarted, change::UpdateFound, change::NoUpdate,
                                  change::CheckRefused, change::CheckFailed, change::InstallStarted,
                                  change::InstallFailed, change::OfferCleared, change::PolicyKept>;

// Applies one change under the status lock, then, after the lock is
// released, emits "update-status" with a copy of the whole new status.
// Returns the emit's failure; the status has changed either way.
Result<void> emit_update_status(Updates& updates, shell::PageEventSink& pages,
                                const UpdateChange& change);

inline constexpr std::string_view kUpdateStatusEvent = "update-status";

}  // namespace velkaro::ui::updates
