#include "ui/updates/updates.hpp"

#include "ui/updates/update_policy.hpp"
#include "ui/updates/update_source.hpp"

namespace velkaro::ui::updates {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

void apply_change(UpdateStatus& s, const UpdateChange& change) {
  std::visit(Overloaded{
                 [&](const change::CheckStarted&) {
                   s.checking = true;
                   s.error.reset();
                 },
                 [&](const change::UpdateFound& c) {
                   s.checking = false;
                   s.available = c.offer;
                   s.last_checked = c.time;
                   apply_policy_to_status(s, c.policy);
                 },
                 [&](const change::NoUpdate& c) {
                   s.checking = false;
                   s.available.reset();
                   s.last_checked = c.time;
                 },
                 [&](const change::CheckRefused& c) {
                   s.checking = false;
                   s.available.reset();
                   s.last_checked = c.time;
                   s.error = c.text;
                 },
                 [&](const change::CheckFailed& c) {
                   s.checking = false;
                   s.last_checked = c.time;
                   s.error = c.text;
                 },
                 [&](const change::InstallStarted&) {
                   s.installing = true;
                   s.error.reset();
                 },
                 [&](const change::InstallFailed& c) {
                   s.installing = false;
                   s.error = c.text;
                 },
                 [&](const change::OfferCleared&) { s.available.reset(); },
                 [&](const change::PolicyKept& c) { apply_policy_to_status(s, c.policy); },
             },
             change);
}

}  // namespace

bool Updates::replace_policy_unless_replayed(UpdatePolicy fresh) {
  std::lock_guard lock(policy_mutex_);
  if (is_replayed_policy(fresh, policy_)) return false;
  policy_ = std::move(fresh);
  return true;
}

std::unique_ptr<Updates> new_update_state(std::string current_version,
                                          const UpdatePolicy& stored_policy,
                                          std::string_view base_address) {
  UpdateStatus status;
  status.current_version = std::move(current_version);
  status.enabled = stable_feed_address(base_address).has_value();
  status.beta_available = beta_feed_address(base_address).has_value();
  apply_policy_to_status(status, stored_policy);
  return std::make_unique<Updates>(std::move(status), stored_policy);
}

UpdateStatus current_update_status(const Updates& updates) { return updates.status(); }

std::optional<std::uint64_t> check_time(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // duration_cast rounds toward zero, so a moment in the last second before
  // 1970 gives 0: it counts as before 1970 too.
  if (seconds < 0 || now < std::chrono::system_clock::time_point{}) return std::nullopt;
  return static_cast<std::uint64_t>(seconds);
}

Result<void> emit_update_status(Updates& updates, shell::PageEventSink& pages,
                                const UpdateChange& change) {
  const auto copy = updates.change_status([&](UpdateStatus& s) { apply_change(s, change); });
  return pages.emit_to_pages(kUpdateStatusEvent, update_status_json(copy));
}

}  // namespace velkaro::ui::updates
