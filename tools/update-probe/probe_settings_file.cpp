#include "probe_settings_file.hpp"

#include <system_error>

#include "ipc/json/record.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/writer.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/user_dirs.hpp"
#include "ui/updates/signed_release.hpp"

namespace velkaro::tools {

namespace {

namespace json = ipc::json;
using ui::updates::UpdatePolicy;

constexpr std::string_view kFileName = "ui-settings.json";

bool bool_member(const json::Value& settings, std::string_view key, bool absent) {
  const auto* v = ui::updates::find_member(settings, key);
  return v != nullptr && v->kind() == json::Value::Kind::kBool ? v->as_bool() : absent;
}

// Sets `key` in place (the first member of that name, the rest dropped) or
// appends it.
void set_member(json::Value& settings, std::string_view key, json::Value value) {
  auto& members = settings.as_object();
  bool set = false;
  for (auto it = members.begin(); it != members.end();) {
    if (it->key == key) {
      if (set) {
        it = members.erase(it);
        continue;
      }
      it->value = value;
      set = true;
    }
    ++it;
  }
  if (!set) members.push_back({std::string(key), std::move(value)});
}

json::Value policy_value(const UpdatePolicy& policy) {
  auto v = json::parse_json(ui::updates::update_policy_json(policy));
  return v ? *v : json::Value();
}

}  // namespace

json::Value ProbeSettingsFile::load_object() {
  auto dir = runtime::config_dir();
  if (!dir) return json::Value::object({});
  auto text = runtime::read_file(*dir / kFileName);
  if (!text) return json::Value::object({});
  auto v = json::parse_json(*text);
  if (!v || v->kind() != json::Value::Kind::kObject) return json::Value::object({});
  return *v;
}

Result<void> ProbeSettingsFile::save_object(const json::Value& settings) {
  auto dir = runtime::config_dir();
  if (!dir) return fail("Could not find config directory");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail("Failed to create settings directory: " + ec.message());
  std::string text;
  json::Writer w(text, json::Writer::Style::kIndented);
  w.value(settings);
  if (auto written = runtime::write_file_atomically(*dir / kFileName, text); !written) {
    return fail("Failed to write UI settings: " + written.error().chain_text());
  }
  return {};
}

bool ProbeSettingsFile::load_auto_install_setting() {
  return bool_member(load_object(), "autoInstallUpdates", true);
}

bool ProbeSettingsFile::load_beta_updates_setting() {
  return bool_member(load_object(), "betaUpdates", false);
}

UpdatePolicy ProbeSettingsFile::load_update_policy() {
  const auto settings = load_object();
  const auto* stored = ui::updates::find_member(settings, "updatePolicy");
  if (stored == nullptr) return {};
  auto policy = json::read_record<UpdatePolicy>(*stored);
  return policy ? *policy : UpdatePolicy{};
}

Result<void> ProbeSettingsFile::save_beta_updates_setting(bool enabled) {
  std::lock_guard lock(save_mutex_);
  auto settings = load_object();
  set_member(settings, "betaUpdates", json::Value::boolean(enabled));
  return save_object(settings);
}

Result<void> ProbeSettingsFile::store_update_policy(const UpdatePolicy& policy) {
  std::lock_guard lock(save_mutex_);
  auto settings = load_object();
  if (const auto* stored = ui::updates::find_member(settings, "updatePolicy")) {
    auto read = json::read_record<UpdatePolicy>(*stored);
    if (read && *read == policy) return {};
  }
  set_member(settings, "updatePolicy", policy_value(policy));
  return save_object(settings);
}

}  // namespace velkaro::tools
