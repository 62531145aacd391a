#include "ui/app/ui_settings.hpp"

#include <array>
#include <utility>

#include "ipc/json/errors.hpp"
#include "ipc/json/text_reader.hpp"
#include "ipc/json/value_read.hpp"
#include "ipc/json/writer.hpp"

namespace velkaro::ui::app {

namespace {

constexpr std::array<std::string_view, 2> kLifecycleNames = {"shutdownWithApp", "runInBackground"};

}  // namespace

Result<MachineNames> MachineNamesCodec::from_value(const ipc::json::Value& v) {
  using ipc::json::Value;
  if (v.kind() != Value::Kind::kObject) {
    return fail(ipc::json::invalid_type(ipc::json::Found::of(v), "a map"));
  }
  MachineNames names;
  for (const auto& m : v.as_object()) {
    auto name = ipc::json::read_string(m.value);
    if (!name) return std::unexpected(std::move(name.error()));
    names.insert_or_assign(m.key, std::move(*name));
  }
  return names;
}

void MachineNamesCodec::write(ipc::json::Writer& w, const MachineNames& names) {
  w.begin_object();
  for (const auto& [id, name] : names) {
    w.key(id);
    w.string(name);
  }
  w.end_object();
}

std::string_view daemon_lifecycle_name(DaemonLifecycleMode mode) {
  return kLifecycleNames[static_cast<std::size_t>(mode)];
}

}  // namespace velkaro::ui::app

namespace velkaro::ipc::json {

using ui::app::DaemonLifecycleMode;

namespace {

constexpr std::string_view kLifecycleExpected = "enum DaemonLifecycleMode";

Result<DaemonLifecycleMode> lifecycle_named(std::string_view name) {
  for (std::size_t i = 0; i < ui::app::kLifecycleNames.size(); ++i) {
    if (name == ui::app::kLifecycleNames[i]) return static_cast<DaemonLifecycleMode>(i);
  }
  return fail(unknown_variant(name, ui::app::kLifecycleNames));
}

}  // namespace

Result<DaemonLifecycleMode> Codec<DaemonLifecycleMode>::from_value(const Value& v) {
  if (v.kind() == Value::Kind::kString) return lifecycle_named(v.as_string());
  if (v.kind() == Value::Kind::kObject && v.as_object().size() == 1) {
    const auto& only = v.as_object().front();
    auto mode = lifecycle_named(only.key);
    if (!mode) return mode;
    if (!only.value.is_null()) return fail(invalid_type(Found::of(only.value), "unit variant"));
    return mode;
  }
  return fail(invalid_type(Found::of(v), kLifecycleExpected));
}

void Codec<DaemonLifecycleMode>::write(Writer& w, DaemonLifecycleMode mode) {
  w.string(ui::app::daemon_lifecycle_name(mode));
}

}  // namespace velkaro::ipc::json

namespace velkaro::ui::app {

Result<UiBackendSettings> parse_ui_settings(std::string_view text) {
  auto value = ipc::json::parse_json(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return ipc::json::read_record<UiBackendSettings>(*value);
}

std::string ui_settings_text(const UiBackendSettings& settings) {
  std::string out;
  ipc::json::Writer w(out, ipc::json::Writer::Style::kIndented);
  ipc::json::write_record(w, settings);
  return out;
}

std::string ui_settings_json(const UiBackendSettings& settings) {
  std::string out;
  ipc::json::Writer w(out);
  ipc::json::write_record(w, settings);
  return out;
}

}  // namespace velkaro::ui::app
