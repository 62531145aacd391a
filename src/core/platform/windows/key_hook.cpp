#include "core/platform/windows/key_hook.hpp"

#include <algorithm>

#include "core/platform/hid_table.hpp"

namespace velkaro::core::platform::windows {

bool LocalKeyList::contains(std::uint32_t virtual_key) const {
  return std::find(keys_.begin(), keys_.end(), virtual_key) != keys_.end();
}

void LocalKeyList::remove(std::uint32_t virtual_key) { std::erase(keys_, virtual_key); }

bool LocalKeyList::track(std::uint32_t virtual_key, bool down, bool remote, bool physically_down) {
  const bool listed = contains(virtual_key);
  if (!down) {
    if (listed) remove(virtual_key);
    return listed;
  }
  if (!remote) {
    if (!listed) keys_.push_back(virtual_key);
    return listed;
  }
  if (listed && physically_down) return true;
  // Released while nobody was looking (the up went to another desktop):
  // the entry is stale, and this press is a new one.
  if (listed) remove(virtual_key);
  return false;
}

std::array<KeyInput, 3> release_inputs(std::uint32_t virtual_key, std::uint32_t scan_code,
                                       bool extended) {
  return {{
      {kVkUnassigned, 0, false, false, kInjectedInputMarker},
      {kVkUnassigned, 0, true, false, kInjectedInputMarker},
      {virtual_key, scan_code, true, extended, kInjectedInputMarker},
  }};
}

bool is_win_or_alt(std::uint32_t virtual_key) {
  return virtual_key == kVkLeftWin || virtual_key == kVkRightWin || virtual_key == kVkLeftAlt ||
         virtual_key == kVkRightAlt;
}

bool is_hooked_key_event(const KeyHookEvent& event) {
  if (event.code < 0) return false;
  if (event.extra_info == kInjectedInputMarker) return false;
  return event.message == kMsgKeyDown || event.message == kMsgKeyUp ||
         event.message == kMsgSysKeyDown || event.message == kMsgSysKeyUp;
}

KeyDecision decide_key_event(const KeyHookEvent& event, bool remote, bool shortcut_matched,
                             bool physically_down, LocalKeyList& keys) {
  KeyDecision d;
  if (!is_hooked_key_event(event)) return d;
  d.down = event.message == kMsgKeyDown || event.message == kMsgSysKeyDown;
  d.scancode = hooked_scancode(event.scan_code, event.extended);
  if (const auto key = hid_key_by_scancode(d.scancode)) d.usage = key->usage;

  if (shortcut_matched && !remote) {
    d.action = KeyAction::kReportWithheld;
    return d;
  }
  const bool held = keys.track(event.virtual_key, d.down, remote, physically_down);
  if (held && remote) {
    if (d.down) {
      d.action = KeyAction::kWithholdUnreported;
    } else if (is_win_or_alt(event.virtual_key)) {
      d.action = KeyAction::kReleaseHeldKey;
      d.release = release_inputs(event.virtual_key, event.scan_code, event.extended);
    } else {
      d.action = KeyAction::kPassUnreported;
    }
    return d;
  }
  d.action = remote ? KeyAction::kReportWithheld : KeyAction::kReportPassed;
  return d;
}

}  // namespace velkaro::core::platform::windows
