#pragma once

// What the hook callbacks of one hook thread share. The callbacks run one
// at a time on that thread, so nothing here needs a lock.

#include "core/platform/capture_queue.hpp"
#include "core/platform/windows/key_hook.hpp"
#include "core/shortcuts/shortcut_matcher.hpp"

namespace velkaro::core::platform::windows {

struct HookThreadState {
  CaptureSender keyboard_sender;
  CaptureSender mouse_sender;
  ShortcutMatcher matcher;
  LocalKeyList local_keys;
};

// The calling thread's state; none outside a hook thread.
HookThreadState* hook_thread_state();
void set_hook_thread_state(HookThreadState* state);

}  // namespace velkaro::core::platform::windows
