#pragma once

// The Windows guard by name, for the tests, which must not meet a running
// program's guard.

#include <chrono>
#include <cstdint>
#include <string>

#include "ui/single_instance.hpp"

namespace velkaro::ui {

// What a hand-over's WM_COPYDATA carries in dwData; data under any other
// tag is refused.
inline constexpr std::uintptr_t kHandOverTag = 0x56454C4B;  // "VELK"

// "velkaro-ui-<SID>", the SID of this process's user as text.
Result<std::wstring> instance_name();

// The guard of take_single_instance under `name`: the mutex "Local\<name>"
// and the message-only window titled `name`.
Result<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>> take_single_instance_named(
    const std::wstring& name, const std::vector<std::string>& args,
    const std::string& working_folder, SecondInstanceHandler on_second,
    std::chrono::milliseconds answer_limit);

// Sends `bytes` under `tag` to the guard window of `name`, as a second
// launch does; true when the guard acknowledged them.
bool send_hand_over(const std::wstring& name, std::uintptr_t tag, std::string_view bytes,
                    std::chrono::milliseconds answer_limit);

}  // namespace velkaro::ui
