#include "core/platform/windows/dpi_awareness.hpp"

#include <windows.h>

#include <mutex>

namespace velkaro::core::platform::windows {

void ensure_dpi_awareness() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Looked up at run time: a Windows without the call still runs the
    // program, unscaled.
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    const FARPROC proc = ::GetProcAddress(user32, "SetProcessDpiAwarenessContext");
    if (proc == nullptr) return;
    const auto set_context = reinterpret_cast<SetContext>(reinterpret_cast<void (*)()>(proc));
    set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  });
}

}  // namespace velkaro::core::platform::windows
