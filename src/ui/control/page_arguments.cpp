#include "ui/control/page_arguments.hpp"

#include <string>

#include "ipc/json/errors.hpp"
#include "ipc/json/record.hpp"
#include "ipc/json/value_read.hpp"

namespace velkaro::ui {

namespace json = ipc::json;

Result<ipc::records::ShortcutInfo> shortcut_info_from_json(const json::Value& value) {
  // The record table reads the array form too, but names a surplus element
  // as "expected 3 elements in sequence"; the page is told it gave too many.
  if (value.kind() == json::Value::Kind::kArray) {
    const auto count = value.as_array().size();
    constexpr auto kFields = json::field_count<ipc::records::ShortcutInfo>();
    if (count > kFields) {
      return fail("invalid length " + std::to_string(count) + ", expected fewer elements in array");
    }
  }
  return json::read_record<ipc::records::ShortcutInfo>(value);
}

Result<ipc::records::AppInfo> app_info_from_json(const json::Value& value) {
  return json::read_record<ipc::records::AppInfo>(value);
}

Result<std::vector<ipc::records::AppInfo>> app_infos_from_json(const json::Value& value) {
  // The list codec reserves at most 1 MiB worth of elements ahead.
  return json::Codec<std::vector<ipc::records::AppInfo>>::from_value(value);
}

}  // namespace velkaro::ui
