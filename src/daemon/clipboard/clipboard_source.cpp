#include "daemon/clipboard/clipboard_source.hpp"

#include <mutex>

namespace velkaro::daemon::clipboard {

namespace {

struct Opened {
  std::mutex mu;
  std::shared_ptr<core::platform::SystemClipboard> clipboard;
};

}  // namespace

ClipboardSource platform_clipboard_source() {
  auto opened = std::make_shared<Opened>();
  return [opened]() -> Result<std::shared_ptr<core::platform::SystemClipboard>> {
    std::lock_guard lock(opened->mu);
    if (!opened->clipboard) {
      auto made = core::platform::platform_system_clipboard();
      if (!made) return fail(std::move(made.error()));
      opened->clipboard = std::move(*made);
    }
    return opened->clipboard;
  };
}

}  // namespace velkaro::daemon::clipboard
