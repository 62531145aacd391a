#pragma once

// The fixed pairing of HID keyboard usages (usage page 7) with Windows set-1
// scan codes. Extended keys carry 0xE000 in their scan code (Right Ctrl is
// 0xE01D). The keyboard hook looks scan codes up; the injector looks usages up.

#include <cstdint>
#include <optional>

namespace velkaro::core::platform::windows {

// The usage of a scan code, or none (Pause, keys the table lacks, values
// above 0xFFFF).
std::optional<std::uint16_t> usage_for_scancode(std::uint32_t scancode);

// The scan code of a usage, or none.
std::optional<std::uint32_t> scancode_for_usage(std::uint16_t usage);

// The scan code a hooked key event reports: its own scan code, plus 0xE000
// when the event is marked as an extended key.
std::uint32_t hooked_scancode(std::uint32_t scan_code, bool extended);

}  // namespace velkaro::core::platform::windows
