#pragma once

// One check of the release feed: choose the channel, fetch the manifest,
// prove its signed release, refuse older rules, keep the accepted offer,
// show the outcome and apply the rules, stopping the daemon while this
// version is withdrawn and starting it again once it is not.

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "ipc/json/value.hpp"
#include "runtime/clock.hpp"
#include "runtime/result.hpp"
#include "ui/shell/page_event_sink.hpp"
#include "ui/updates/update_shell.hpp"
#include "ui/updates/updates.hpp"

namespace velkaro::ui::updates {

// What a check reaches through the application: the update state, the
// page, the settings file, the daemon, the network and the build's update
// settings. Everything it names outlives every check and task.
struct UpdateContext {
  Updates& updates;
  shell::PageEventSink& pages;
  UpdateSettingsFile& settings;
  DaemonControl& daemon;
  HttpClient& http;
  runtime::Clock& clock;
  // The update base address (the build's; tests and the probe give their
  // own) and the plugin settings that hold the updater key.
  std::string base_address;
  ipc::json::Value plugin_settings;
  std::vector<std::string> targets;
  HttpLimits limits;
};

// The plugin settings of the application configuration with `pubkey` as
// the updater key: {"updater":{"pubkey":…,"requireSignedVersion":true,
// "windows":{"installMode":"passive"}}}.
ipc::json::Value updater_plugin_settings(std::string_view pubkey);

// One check. True: an update is on offer and kept in `pending_update`;
// false: nothing newer; or the failure text.
asio::awaitable<Result<bool>> check_for_updates(UpdateContext& context);

// The same check, under the name the update commands use.
inline asio::awaitable<Result<bool>> run_update_check(UpdateContext& context) {
  return check_for_updates(context);
}

// What a check does once it has shown an accepted offer: take its rules
// unless rules signed later are in force by now, save them, and stop or
// start the daemon when this version became or stopped being withdrawn
// (`was_withdrawn`: the support before the check). Never fails; failures
// are logged.
asio::awaitable<void> ensure_daemon_running(UpdateContext& context, UpdatePolicy policy,
                                            bool was_withdrawn);

}  // namespace velkaro::ui::updates
