#pragma once
// The records the desktop program reads from the web page's command
// arguments. The errors are texts for the page; the argument layer puts the
// argument's key and the command's name in front.

#include <vector>

#include "ipc/json/value.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/shortcut_records.hpp"
#include "runtime/result.hpp"

namespace velkaro::ui {

// An object with "key", "modifiers" and an optional "label" (any order, other
// keys ignored), or an array [key, modifiers] or [key, modifiers, label].
Result<ipc::records::ShortcutInfo> shortcut_info_from_json(const ipc::json::Value& value);

// An object with "id" and "name" (any order, other keys ignored), or an
// array [id, name].
Result<ipc::records::AppInfo> app_info_from_json(const ipc::json::Value& value);

// An array of applications; the first element that does not read ends the
// reading with its error.
Result<std::vector<ipc::records::AppInfo>> app_infos_from_json(const ipc::json::Value& value);

}  // namespace velkaro::ui
