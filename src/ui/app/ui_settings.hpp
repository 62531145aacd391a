#pragma once

// The desktop program's own settings, as `ui-settings.json` holds them: the
// record, how its text is read and how it is written.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "ipc/json/record.hpp"
#include "runtime/result.hpp"
#include "ui/updates/update_records.hpp"

namespace velkaro::ui::app {

// What becomes of the daemon when the desktop program ends.
enum class DaemonLifecycleMode : std::uint8_t {
  kShutdownWithApp = 0,  // the daemon ends with the program
  kRunInBackground = 1,  // the daemon keeps running
};

// "shutdownWithApp" or "runInBackground".
std::string_view daemon_lifecycle_name(DaemonLifecycleMode mode);

// Machine identifier -> the display name the user gave it in the page.
using MachineNames = std::map<std::string, std::string>;

struct UiBackendSettings {
  DaemonLifecycleMode daemon_lifecycle = DaemonLifecycleMode::kShutdownWithApp;
  bool auto_install_updates = true;
  bool beta_updates = false;
  MachineNames machine_names;
  updates::UpdatePolicy update_policy;
  friend bool operator==(const UiBackendSettings&, const UiBackendSettings&) = default;
};

// Reads the file's text: one object (keys in any order, unknown ones
// skipped, a repeated one refused) or an array of up to five values in
// member order. Any fault fails the whole record.
Result<UiBackendSettings> parse_ui_settings(std::string_view text);

// The file's text: indented by two spaces a level, members in their fixed
// order, every policy member written (null when none), no final line break.
std::string ui_settings_text(const UiBackendSettings& settings);
// The same record as compact JSON.
std::string ui_settings_json(const UiBackendSettings& settings);

// "machineNames": an object of texts. Inside it a repeated key is no fault:
// the later value wins.
struct MachineNamesCodec {
  static Result<MachineNames> from_value(const ipc::json::Value& v);
  static void write(ipc::json::Writer& w, const MachineNames& names);
};

}  // namespace velkaro::ui::app

namespace velkaro::ipc::json {

// The name as text; a reader also takes the object form with the name as its
// single key and null as its value.
template <>
struct Codec<ui::app::DaemonLifecycleMode> {
  static Result<ui::app::DaemonLifecycleMode> from_value(const Value& v);
  static void write(Writer& w, ui::app::DaemonLifecycleMode mode);
};

// An object in any order or an array of up to five values in member order;
// what is absent keeps its default.
template <>
struct RecordTraits<ui::app::UiBackendSettings> {
  using S = ui::app::UiBackendSettings;
  static constexpr std::string_view kExpected = "struct UiBackendSettings";
  static constexpr bool kSurplusElementError = true;
  static constexpr auto kFields =
      std::tuple{defaulted("daemonLifecycle", &S::daemon_lifecycle),
                 defaulted("autoInstallUpdates", &S::auto_install_updates),
                 defaulted("betaUpdates", &S::beta_updates),
                 defaulted_with<ui::app::MachineNamesCodec>("machineNames", &S::machine_names),
                 defaulted("updatePolicy", &S::update_policy)};
};

}  // namespace velkaro::ipc::json
