#include "ui/commands/command_args.hpp"

#include "ipc/json/record.hpp"
#include "ipc/json/value_read.hpp"
#include "ui/control/page_arguments.hpp"

namespace velkaro::ui::commands {

namespace {

namespace json = ipc::json;

// The value under `key`; when a key repeats, the last one counts, as in a
// map built from the object.
const json::Value* find_key(const json::Value& args, std::string_view key) {
  if (args.kind() != json::Value::Kind::kObject) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& member : args.as_object()) {
    if (member.key == key) found = &member.value;
  }
  return found;
}

Error invalid_args(const CommandCall& call, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += call.name;
  text += "`: ";
  text += reason;
  return Error(std::move(text));
}

template <typename T, typename Read>
Result<T> read_arg(const CommandCall& call, std::string_view key, Read read) {
  const json::Value* value = find_key(call.args, key);
  if (!value) {
    return std::unexpected(invalid_args(
        call, key, "command " + call.name + " missing required key " + std::string(key)));
  }
  Result<T> read_value = read(*value);
  if (!read_value) return std::unexpected(invalid_args(call, key, read_value.error().text()));
  return read_value;
}

}  // namespace

Result<std::string> text_arg(const CommandCall& call, std::string_view key) {
  return read_arg<std::string>(call, key, json::read_string);
}

Result<bool> bool_arg(const CommandCall& call, std::string_view key) {
  return read_arg<bool>(call, key, json::read_bool);
}

Result<std::int32_t> i32_arg(const CommandCall& call, std::string_view key) {
  return read_arg<std::int32_t>(
      call, key, [](const json::Value& v) { return json::read_integer<std::int32_t>(v, "i32"); });
}

Result<std::uint16_t> u16_arg(const CommandCall& call, std::string_view key) {
  return read_arg<std::uint16_t>(
      call, key, [](const json::Value& v) { return json::read_integer<std::uint16_t>(v, "u16"); });
}

Result<std::uint64_t> u64_arg(const CommandCall& call, std::string_view key) {
  return read_arg<std::uint64_t>(
      call, key, [](const json::Value& v) { return json::read_integer<std::uint64_t>(v, "u64"); });
}

Result<app::DaemonLifecycleMode> lifecycle_arg(const CommandCall& call, std::string_view key) {
  return read_arg<app::DaemonLifecycleMode>(call, key,
                                            json::Codec<app::DaemonLifecycleMode>::from_value);
}

Result<app::LicenseText> license_text_arg(const CommandCall& call, std::string_view key) {
  return read_arg<app::LicenseText>(call, key, json::Codec<app::LicenseText>::from_value);
}

Result<ipc::records::ShortcutInfo> shortcut_arg(const CommandCall& call, std::string_view key) {
  return read_arg<ipc::records::ShortcutInfo>(call, key, shortcut_info_from_json);
}

Result<std::vector<ipc::records::AppInfo>> app_infos_arg(const CommandCall& call,
                                                         std::string_view key) {
  return read_arg<std::vector<ipc::records::AppInfo>>(call, key, app_infos_from_json);
}

}  // namespace velkaro::ui::commands
