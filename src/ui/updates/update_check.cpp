#include "ui/updates/update_check.hpp"

#include <utility>

#include <fmt/format.h>
#include "runtime/runtime.hpp"
#include "ui/updates/signed_release.hpp"
#include "ui/updates/update_feed.hpp"
#include "ui/updates/update_log.hpp"
#include "ui/updates/update_policy.hpp"
#include "ui/updates/update_source.hpp"
#include "ui/updates/web_address.hpp"

namespace velkaro::ui::updates {

namespace {

namespace json = ipc::json;

constexpr std::string_view kReplayed =
    "it was signed before the rules this app follows, so the manifest is an earlier one served "
    "again";

// A failed emission of "update-status" changes nothing: the page asks for
// the status again when it can.
void show(UpdateContext& c, const UpdateChange& change) {
  (void)emit_update_status(c.updates, c.pages, change);
}

// Why the offer is refused, or the proved release and its rules.
struct Proved {
  json::Value release;
  UpdatePolicy policy;
};
Result<Proved> prove_offer(UpdateContext& c, const FeedOffer& offer, bool follows_beta,
                           const UpdatePolicy& followed) {
  auto key = load_updater_key(c.plugin_settings);
  if (!key) return std::unexpected(std::move(key.error()));
  auto release = check_signed_release(offer.manifest, offer.version, *key, follows_beta);
  if (!release) return std::unexpected(std::move(release.error()));
  auto policy = policy_from_release(*release, offer.version);
  if (is_replayed_policy(policy, followed)) return fail(std::string(kReplayed));
  return Proved{std::move(*release), std::move(policy)};
}

}  // namespace

json::Value updater_plugin_settings(std::string_view pubkey) {
  json::Value::Object updater;
  updater.push_back({"pubkey", json::Value::string(std::string(pubkey))});
  updater.push_back({"requireSignedVersion", json::Value::boolean(true)});
  json::Value::Object windows;
  windows.push_back({"installMode", json::Value::string("passive")});
  updater.push_back({"windows", json::Value::object(std::move(windows))});
  json::Value::Object plugins;
  plugins.push_back({"updater", json::Value::object(std::move(updater))});
  return json::Value::object(std::move(plugins));
}

asio::awaitable<Result<bool>> check_for_updates(UpdateContext& c) {
  // Choosing the feed.
  const bool beta_setting = c.settings.load_beta_updates_setting();
  const auto beta_feed = beta_feed_address(c.base_address);
  const bool follows_beta = beta_setting && beta_feed.has_value();
  const auto feed = follows_beta ? beta_feed : stable_feed_address(c.base_address);
  if (!feed) co_return fail("This build has no update source");
  auto address = parse_web_address(*feed);
  if (!address) {
    co_return fail(fmt::format("Invalid update URL {}: {}", *feed, address.error().text()));
  }

  // Asking the updater facility.
  if (auto accepted = accept_feed_address(*address); !accepted) {
    co_return fail(fmt::format("Invalid update URL {}: {}", *feed, accepted.error().text()));
  }
  show(c, change::CheckStarted{});
  const std::string current_version = current_update_status(c.updates).current_version;
  // A named job: g++ 12 destroys a lambda made inside the co_await twice.
  auto fetch = [&http = c.http, feed = *feed, current_version, targets = c.targets,
                limits = c.limits] {
    return fetch_feed(http, feed, current_version, targets, limits);
  };
  auto answer = co_await runtime::run_blocking(std::move(fetch));
  const auto time = check_time(c.clock.wall_now());
  const bool was_withdrawn = current_update_status(c.updates).support == UpdateSupport::kWithdrawn;

  if (!answer) {
    std::string text = "Update check failed: " + answer.error().text();
    show(c, change::CheckFailed{time, text});
    co_return fail(std::move(text));
  }
  if (!*answer) {
    c.updates.set_pending_update(std::nullopt);
    show(c, change::NoUpdate{time});
    co_return false;
  }
  FeedOffer& offer = **answer;

  // Proving the offer.
  const UpdatePolicy followed = c.updates.policy();
  auto proved = prove_offer(c, offer, follows_beta, followed);
  if (!proved) {
    std::string text =
        fmt::format("Ignored the update to Velkaro {}: {}", offer.version, proved.error().text());
    c.updates.set_pending_update(std::nullopt);
    show(c, change::CheckRefused{time, text});
    co_return fail(std::move(text));
  }

  // Accepting the offer.
  const auto* notes = find_member(proved->release, "notes");
  UpdateOffer shown{offer.version, std::nullopt};
  if (notes != nullptr && notes->kind() == json::Value::Kind::kString) {
    shown.notes = notes->as_string();
  }
  c.updates.set_pending_update(PendingUpdate{offer.version, shown.notes, offer.download_url,
                                             offer.signature, offer.manifest});
  show(c, change::UpdateFound{shown, time, proved->policy});
  co_await ensure_daemon_running(c, std::move(proved->policy), was_withdrawn);
  co_return true;
}

asio::awaitable<void> ensure_daemon_running(UpdateContext& c, UpdatePolicy policy,
                                            bool was_withdrawn) {
  if (c.updates.replace_policy_unless_replayed(policy)) {
    if (auto stored = c.settings.store_update_policy(policy); !stored) {
      update_log().error("{}", stored.error().text());
    }
  } else {
    // A check that ended meanwhile took rules signed later; they stay, and
    // the status shows them again instead of the rules of this check.
    update_log().info("Kept the update rules of a later signed release over those of {}",
                      policy.release.value_or("a release without a version"));
    show(c, change::PolicyKept{c.updates.policy()});
  }

  const bool withdrawn = current_update_status(c.updates).support == UpdateSupport::kWithdrawn;
  if (withdrawn && !was_withdrawn) {
    update_log().warn("This version has been withdrawn; stopping the background service");
    co_await c.daemon.stop_daemon_for_update();
  } else if (!withdrawn && was_withdrawn) {
    update_log().info("This version is no longer withdrawn; starting the background service");
    if (auto started = co_await c.daemon.ensure_daemon(); !started) {
      update_log().error("Failed to start the daemon: {}", started.error().text());
    }
  }
}

}  // namespace velkaro::ui::updates
