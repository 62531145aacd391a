#pragma once
// Reading a command's arguments from the call's object. Each reader looks
// up its key and reads the value in the argument's JSON form; a failure is
// the text the page receives:
//   invalid args `KEY` for command `NAME`: REASON
// where REASON is "command NAME missing required key KEY" or the JSON
// reader's description of the mismatch. The first failure ends a command.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json/value.hpp"
#include "ipc/records/app_records.hpp"
#include "ipc/records/shortcut_records.hpp"
#include "runtime/result.hpp"
#include "ui/app/license_text.hpp"
#include "ui/app/ui_settings.hpp"
#include "ui/commands/command_call.hpp"

namespace velkaro::ui::commands {

Result<std::string> text_arg(const CommandCall& call, std::string_view key);
Result<bool> bool_arg(const CommandCall& call, std::string_view key);
Result<std::int32_t> i32_arg(const CommandCall& call, std::string_view key);
Result<std::uint16_t> u16_arg(const CommandCall& call, std::string_view key);
Result<std::uint64_t> u64_arg(const CommandCall& call, std::string_view key);
Result<app::DaemonLifecycleMode> lifecycle_arg(const CommandCall& call, std::string_view key);
Result<app::LicenseText> license_text_arg(const CommandCall& call, std::string_view key);
Result<ipc::records::ShortcutInfo> shortcut_arg(const CommandCall& call, std::string_view key);
Result<std::vector<ipc::records::AppInfo>> app_infos_arg(const CommandCall& call,
                                                         std::string_view key);

}  // namespace velkaro::ui::commands
