#pragma once

// What the low-level keyboard hook does with one key event, decided from
// plain values so that the rules hold without a hook installed.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkaro::core::platform::windows {

// Windows messages the keyboard hook acts on.
inline constexpr std::uint32_t kMsgKeyDown = 0x100;
inline constexpr std::uint32_t kMsgKeyUp = 0x101;
inline constexpr std::uint32_t kMsgSysKeyDown = 0x104;
inline constexpr std::uint32_t kMsgSysKeyUp = 0x105;

// The extra-information value of the key inputs the capture injects itself,
// so that its own hook lets them through.
inline constexpr std::uint64_t kInjectedInputMarker = 0x56454C4B41524F31ULL;

// Virtual keys of the Windows and Alt keys, and the unassigned key whose
// press and release keep the system from acting on a lone Windows or Alt
// release.
inline constexpr std::uint32_t kVkLeftWin = 0x5B;
inline constexpr std::uint32_t kVkRightWin = 0x5C;
inline constexpr std::uint32_t kVkLeftAlt = 0xA4;
inline constexpr std::uint32_t kVkRightAlt = 0xA5;
inline constexpr std::uint32_t kVkUnassigned = 0xE8;

// Keys that went down while input was local and are not released yet:
// virtual-key codes, each at most once, in press order.
class LocalKeyList {
 public:
  // Updates the list for one key event and answers whether the key is held
  // from before: a local auto-repeat, a repeat while remote of a key that is
  // still physically down, or the release of a listed key.
  bool track(std::uint32_t virtual_key, bool down, bool remote, bool physically_down);

  void clear() { keys_.clear(); }
  const std::vector<std::uint32_t>& keys() const { return keys_; }

 private:
  bool contains(std::uint32_t virtual_key) const;
  void remove(std::uint32_t virtual_key);

  std::vector<std::uint32_t> keys_;
};

// One key input for the injection call, as the hook's release trick sends it.
struct KeyInput {
  std::uint32_t virtual_key = 0;
  std::uint32_t scan_code = 0;
  bool key_up = false;
  bool extended = false;
  std::uint64_t extra_info = 0;

  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// The three inputs that let go of a Windows or Alt key held here while input
// is remote: the unassigned key down and up, then the key's own release. All
// carry the marker.
std::array<KeyInput, 3> release_inputs(std::uint32_t virtual_key, std::uint32_t scan_code,
                                       bool extended);

bool is_win_or_alt(std::uint32_t virtual_key);

// One hooked key event.
struct KeyHookEvent {
  int code = 0;  // the hook code; negative means "not for this hook"
  std::uint32_t message = 0;
  std::uint32_t virtual_key = 0;
  std::uint32_t scan_code = 0;
  bool extended = false;
  std::uint64_t extra_info = 0;
};

// What the hook does with the event.
enum class KeyAction {
  kPassUnreported,      // on to the desktop, nothing reported
  kWithholdUnreported,  // kept from the desktop, nothing reported
  kReportWithheld,      // kept from the desktop and reported as withheld
  kReportPassed,        // on to the desktop and reported as passed
  kReleaseHeldKey,      // kept from the desktop; the three release inputs are injected
};

struct KeyDecision {
  KeyAction action = KeyAction::kPassUnreported;
  // The reported key, for the two reporting actions.
  bool down = false;
  std::uint32_t scancode = 0;
  std::optional<std::uint16_t> usage;
  // For kReleaseHeldKey.
  std::array<KeyInput, 3> release{};
};

// Whether the event is one of the four key messages, for this hook, and not
// injected by the capture itself.
bool is_hooked_key_event(const KeyHookEvent& event);

// The whole decision for one event. `shortcut_matched` is the shortcut
// matcher's answer for the event (a match, its repeat or its release);
// `physically_down` is the key's asynchronous state. The local key list is
// updated for every key event that gets this far.
KeyDecision decide_key_event(const KeyHookEvent& event, bool remote, bool shortcut_matched,
                             bool physically_down, LocalKeyList& keys);

}  // namespace velkaro::core::platform::windows
